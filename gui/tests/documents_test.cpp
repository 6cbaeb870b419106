// The document framework with a family of its own: untitled names, opened
// files, refusals that keep nothing, the program's hooks, the not-built
// text, and the command sets' look-ups.
#include "gui/core/documents.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "cmake/test_files.h"

using namespace zel::gui;

namespace {

// The four classes and Kinds refer to one another, so the names must exist before any of the
// bodies.
class Doc;
class View;
class Frame;
class Tmpl;
// Tells the framework templates which classes make up this family. View and Frame need the leading
// :: because an alias of the same name would otherwise change what the name means inside the
// struct.
struct Kinds {
    using Document = Doc;
    using View = ::View;
    using Frame = ::Frame;
    using Template = Tmpl;
};

class Doc : public CDocumentT<Kinds> {
  public:
    // The answers the framework gets from the two overrides below, set by a test to play a refusal
    // or a cancel; save_asked counts the questions.
    bool new_ok = true, save_ok = true;
    int save_asked = 0;
    bool OnNewDocument() override { return new_ok; }
    bool SaveModified() override {
        ++save_asked;
        return save_ok;
    }
};

class View : public CViewT<Kinds> {
  public:
    using CViewT::CViewT;
};

class Frame : public CChildFrameT<Kinds> {
  public:
    using CChildFrameT::CChildFrameT;
};

// Writes the hooks down in one list in the order they are called, so a test can check both their
// sequence and that a hook was not called.
class Tmpl : public CDocTemplateT<Kinds> {
  public:
    using CDocTemplateT::CDocTemplateT;
    std::vector<std::string> events;

  protected:
    void NotImplemented(const std::string &what) override { events.push_back("not built: " + what); }
    void CreateChild(Doc &doc) override { events.push_back("child: " + doc.title); }
    void AddToRecentFileList(const std::string &path) override { events.push_back("recent: " + path); }
};

// The factory hands the document over as a unique_ptr and notes its raw pointer in made. The
// vector must outlive the factory, and its pointers are good only while the document's owner keeps
// it.
Tmpl::Factory make_docs(std::vector<Doc *> *made = nullptr) {
    return [made](Tmpl &) {
        auto d = std::make_unique<Doc>();
        if (made) made->push_back(d.get());
        return d;
    };
}

}  // namespace

// Explicit instantiation compiles the templates' members for this family even where no test calls
// them. It has to follow the class bodies above, which must be complete by then.
template class zel::gui::CDocumentT<Kinds>;
template class zel::gui::CViewT<Kinds>;
template class zel::gui::CChildFrameT<Kinds>;
template class zel::gui::CDocTemplateT<Kinds>;

TEST(DocTemplate, UntitledNamesCountOnlyTheDocumentsMade) {
    std::vector<Doc *> made;
    Tmpl t(7, {"Text", "", "", ""}, true, make_docs(&made));
    // A null path asks for a new, untitled document instead of a file.
    Doc *one = t.OpenDocumentFile(nullptr, true);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->title, "Text1");
    EXPECT_EQ(one->tmpl, &t);
    // A refused new document keeps nothing and spends no number.
    t.factory = [](Tmpl &) {
        auto d = std::make_unique<Doc>();
        d->new_ok = false;
        return d;
    };
    EXPECT_EQ(t.OpenDocumentFile(nullptr, true), nullptr);
    // The factory is a plain member, so it can be swapped while the template keeps its documents
    // and its count.
    t.factory = make_docs(&made);
    Doc *two = t.OpenDocumentFile(nullptr, true);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->title, "Text2");
    EXPECT_EQ(t.documents.size(), 2u);
    EXPECT_EQ(t.events, (std::vector<std::string>{"child: Text1", "child: Text2"})) << "no recent entry for new ones";
}

TEST(DocTemplate, AnOpenedFileIsTitledByItsNameAndListedAsRecent) {
    // mkdtemp() writes over the six X in place, so this must be an array and not a pointer to a
    // literal.
    char folder[] = "/tmp/gui_documents_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::filesystem::path dir = folder;
    const std::string path = (dir / "notes.txt").string();
    zel_test::write_text(path, "x");
    Tmpl t(1, {"Text", "", "", ""}, true, make_docs());
    Doc *d = t.OpenDocumentFile(&path, true);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->path, path);
    EXPECT_EQ(d->title, "notes.txt");
    // The title is the file name with its extension, and the child is created before the path goes
    // to the recent list.
    EXPECT_EQ(t.events, (std::vector<std::string>{"child: notes.txt", "recent: " + path}));
    // A file that cannot be read is neither kept nor shown.
    const std::string missing = (dir / "gone.txt").string();
    EXPECT_EQ(t.OpenDocumentFile(&missing, true), nullptr);
    EXPECT_EQ(t.documents.size(), 1u);
    // These are still the two events of the first open; the failed one reached neither hook.
    EXPECT_EQ(t.events.size(), 2u);
    std::filesystem::remove_all(dir);
}

TEST(DocTemplate, AKindWithoutAFactoryIsNotBuiltYet) {
    Tmpl named(2, {"Proj", "Project", "", ""}, true, {});
    EXPECT_EQ(named.OpenDocumentFile(nullptr, true), nullptr);
    Tmpl bare(3, {"Dump", "", "", ""}, false, {});
    EXPECT_EQ(bare.OpenDocumentFile(nullptr, true), nullptr);
    // The message uses the second string when there is one, so {"Proj", "Project"} gives
    // "Project". With that string empty it falls back on the first and adds a word: "Dump" gives
    // "Dump documents".
    EXPECT_EQ(named.events, std::vector<std::string>{"not built: Project"});
    EXPECT_EQ(bare.events, std::vector<std::string>{"not built: Dump documents"});
}

TEST(DocTemplate, SaveAllStopsAtTheFirstCancelAndAsksOnlyTheModified) {
    Tmpl t(1, {"Text", "", "", ""}, true, make_docs());
    Doc *a = t.OpenDocumentFile(nullptr, true);
    Doc *b = t.OpenDocumentFile(nullptr, true);
    Doc *c = t.OpenDocumentFile(nullptr, true);
    EXPECT_TRUE(t.SaveAllModified());
    // No document is modified yet, so the call succeeds without a question.
    EXPECT_EQ(a->save_asked + b->save_asked + c->save_asked, 0);
    a->modified = b->modified = c->modified = true;
    // The documents are asked in the order they were made. The refusal of b ends the round after
    // a, so the counts are 1, 1 and 0.
    b->save_ok = false;
    EXPECT_FALSE(t.SaveAllModified());
    EXPECT_EQ(a->save_asked, 1);
    EXPECT_EQ(b->save_asked, 1);
    EXPECT_EQ(c->save_asked, 0);
    t.RemoveDocument(b);
    ASSERT_EQ(t.documents.size(), 2u);
    // The remaining documents keep their order and their addresses, so pointers held to them stay
    // good after a removal.
    EXPECT_EQ(t.documents[0].get(), a);
    EXPECT_EQ(t.documents[1].get(), c);
}

TEST(Document, TheDefaultFrameHoldsADefaultViewOfTheDocument) {
    Tmpl t(1, {"Text", "", "", ""}, true, make_docs());
    Doc *d = t.OpenDocumentFile(nullptr, true);
    // The caller owns the frame. Being declared after t, it is destroyed first, while the document
    // it and its view point to still exists.
    std::unique_ptr<Frame> f = d->CreateFrame();
    ASSERT_NE(f->view, nullptr);
    EXPECT_EQ(f->document, d);
    EXPECT_EQ(f->view->document, d);
}

TEST(CommandSet, StringsAndTipsByIdAndNothingForAnUnknownOne) {
    const std::vector<CommandInfo> table = {{ID_FILE_OPEN, "Open an existing document", "Open"},
                                            {ID_APP_EXIT, "Quit the application", "Exit"}};
    // CommandString() joins the long text and the tip with a line feed, the form from which
    // GetToolTipText() takes its tip.
    EXPECT_EQ(CommandString(table, ID_APP_EXIT), "Quit the application\nExit");
    EXPECT_EQ(CommandTip(table, ID_FILE_OPEN), "Open");
    EXPECT_EQ(CommandString(table, ID_FILE_SAVE), "");
    EXPECT_EQ(CommandTip(table, ID_FILE_SAVE), "");
}
