/*
 * Finds an icon for a toolbar or menu command by trying sources in turn: names in the icon theme,
 * a drawing embedded here as SVG, the widget style's standard image, and at last an empty icon.
 * The theme is settled once, on the first request, before a name is looked up.
 */
#include "gui/qt/icon_set.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QStandardPaths>
#include <cstring>

namespace zel::gui {

namespace {

// Drawn on the 22-pixel grid of the toolbar themes, in their text colour.
const char *const kForceBuild = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 22 22">
<path fill="none" stroke="#232629" stroke-width="1.6" stroke-linecap="round"
 d="M17.5 8.5 A7 7 0 1 0 18 13"/>
<path fill="#232629" d="M19.5 4.5 L19.5 10 L14 10 Z"/>
<path fill="#da4453" d="M9 7.5 L9 14.5 L14.5 11 Z"/>
</svg>)";

struct Own {
    const char *key, *svg;
};
const Own kOwn[] = {{"force-build", kForceBuild}};

}  // namespace

void UseIconTheme() {
    // The initialiser of a static runs once per process, so the theme settled by the first call is
    // not searched for again. Its value is true on each path and carries no meaning.
    static bool done = [] {
        // The desktop's theme when it has the common images; else (no
        // desktop session, or a theme without them) the one the set-up
        // installs, or whichever is there.
        if (QIcon::hasThemeIcon("document-open")) return true;
        // Without a desktop's platform theme Qt searches only its own
        // resources: the XDG data folders hold the installed themes.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            if (!paths.contains(data + "/icons")) paths << data + "/icons";
        QIcon::setThemeSearchPaths(paths);
        // The theme's place in this list outranks the folder: breeze in the last search path still
        // wins over Adwaita in the first. A folder without index.theme is passed over. If none is
        // found, the theme name stays as it was.
        for (const char *theme : {"breeze", "Adwaita", "oxygen"})
            for (const QString &root : QIcon::themeSearchPaths())
                if (QDir(root + "/" + theme).exists("index.theme")) {
                    QIcon::setThemeName(theme);
                    return true;
                }
        return true;
    }();
    (void)done;
}

QIcon OwnIcon(const char *key) {
    for (const Own &o : kOwn) {
        if (std::strcmp(o.key, key) != 0) continue;
        QIcon icon;
        // Rendered at the sizes toolbars and menus ask for.
        for (int size : {16, 22, 32, 48}) {
            QByteArray data(o.svg);
            // The buffer refers to the byte array without owning it, so the array must live as
            // long; a new pair per size starts reading from the beginning.
            QBuffer buffer(&data);
            QImageReader reader(&buffer, "svg");
            // Set before reading, so the drawing is rendered at this size and not scaled
            // afterwards as a bitmap.
            reader.setScaledSize(QSize(size, size));
            QImage image = reader.read();
            // One failed size drops the icon as a whole, and MakeIcon goes on to the style's
            // image.
            if (image.isNull()) return QIcon();  // no SVG support installed
            icon.addPixmap(QPixmap::fromImage(image));
        }
        return icon;
    }
    return QIcon();
}

QIcon MakeIcon(const IconSources &sources) {
    UseIconTheme();
    for (const char *name : sources.theme_names)
        if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    // A null key means no embedded drawing, and must not reach strcmp.
    if (sources.own) {
        QIcon own = OwnIcon(sources.own);
        if (!own.isNull()) return own;
    }
    // SP_CustomBase stands for no standard image, so Cut without a theme icon ends up empty.
    if (sources.standard != QStyle::SP_CustomBase && QApplication::style())
        return QApplication::style()->standardIcon(sources.standard);
    return QIcon();
}

// Build, for example, tries run-build, then system-run, then the style's play image. ForceBuild
// names no theme icon and goes straight to the embedded drawing. There is no default case, so a
// value outside the list gets the empty icon at the end.
QIcon CommandIcon(CommandImage image) {
    switch (image) {
    case CommandImage::New: return MakeIcon({{"document-new"}, nullptr, QStyle::SP_FileIcon});
    case CommandImage::Open: return MakeIcon({{"document-open"}, nullptr, QStyle::SP_DialogOpenButton});
    case CommandImage::Save: return MakeIcon({{"document-save"}, nullptr, QStyle::SP_DialogSaveButton});
    case CommandImage::Cut: return MakeIcon({{"edit-cut"}, nullptr, QStyle::SP_CustomBase});
    case CommandImage::Copy: return MakeIcon({{"edit-copy"}, nullptr, QStyle::SP_CustomBase});
    case CommandImage::Paste: return MakeIcon({{"edit-paste"}, nullptr, QStyle::SP_CustomBase});
    case CommandImage::Find: return MakeIcon({{"edit-find"}, nullptr, QStyle::SP_FileDialogContentsView});
    case CommandImage::Print: return MakeIcon({{"document-print"}, nullptr, QStyle::SP_CustomBase});
    case CommandImage::Log:
        return MakeIcon({{"view-list-text", "text-x-log"}, nullptr, QStyle::SP_FileDialogDetailedView});
    case CommandImage::Dependencies:
        return MakeIcon({{"view-list-tree"}, nullptr, QStyle::SP_FileDialogListView});
    case CommandImage::BuildStep:
        return MakeIcon({{"run-build-file", "system-run"}, nullptr, QStyle::SP_ArrowRight});
    case CommandImage::Build: return MakeIcon({{"run-build", "system-run"}, nullptr, QStyle::SP_MediaPlay});
    // No theme has "build everything again": ours.
    case CommandImage::ForceBuild: return MakeIcon({{}, "force-build", QStyle::SP_BrowserReload});
    case CommandImage::Stop: return MakeIcon({{"process-stop"}, nullptr, QStyle::SP_BrowserStop});
    case CommandImage::Execute:
        return MakeIcon({{"media-playback-start"}, nullptr, QStyle::SP_MediaPlay});
    case CommandImage::Debug: return MakeIcon({{"debug-run"}, nullptr, QStyle::SP_MediaSeekForward});
    }
    return QIcon();
}

}  // namespace zel::gui
