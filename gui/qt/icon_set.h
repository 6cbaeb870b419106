// The button images of the window programs: the desktop's icon theme by
// freedesktop names, a few drawings of our own where no theme image fits,
// Qt's standard images when neither is there.
#pragma once
#include <QIcon>
#include <QStyle>
#include <initializer_list>

namespace zel::gui {

// One image: theme names tried in order, then our own drawing (a key of
// OwnIcon, or none), then the style's standard image.
struct IconSources {
    std::initializer_list<const char *> theme_names;
    const char *own = nullptr;
    QStyle::StandardPixmap standard = QStyle::SP_CustomBase;
};

// Picks the installed theme once when the platform names none.
void UseIconTheme();
QIcon MakeIcon(const IconSources &sources);
// Our own drawings: "force-build"; a null icon for any other key.
QIcon OwnIcon(const char *key);

// The images of the commands the programs share, by their meaning.
enum class CommandImage {
    New, Open, Save, Cut, Copy, Paste, Find, Print,
    Log, Dependencies, BuildStep, Build, ForceBuild, Stop, Execute, Debug,
};
QIcon CommandIcon(CommandImage image);

}  // namespace zel::gui
