#include "projman/core/static_doc.h"

#include <cstdio>
#include <unistd.h>

#include "projman/core/app.h"

namespace zel::tav {

using namespace gui;

std::string CStaticDoc::LinesText() const {
    std::string out;
    for (int i = 0; i < m_nLines && size_t(i) < m_Lines.size(); ++i) out += m_Lines[size_t(i)] + "\r\n";
    return out;
}

bool CStaticDoc::SaveLinesAs() {
    CTAVApp *a = app();
    if (!a) return false;
    FileChoice choice;
    choice.open = false;
    choice.file_name = "*.*";
    choice.filters = {{"All Files (*.*) ", "*.*"}};
    std::optional<std::string> chosen = a->ui.ChooseFile(choice);
    if (!chosen) return false;
    std::string text = LinesText();
    // Written beside the old file and renamed over it, so a failed write
    // leaves the old one as it was.
    std::string temp = *chosen + ".~tav";
    FILE *f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), chosen->c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        a->ui.MessageBox("Could not create the file", "File Error", MB_OK | MB_ICONEXCLAMATION);
    }
    return ok;
}

bool CStaticDoc::SaveModified() {
    if (!modified) return true;
    CTAVApp *a = app();
    if (a && (a->option_word & 8)) return SaveLinesAs();
    return CDocument::SaveModified();
}

void CStaticView::AppendLine(const std::string &text) {
    CStaticDoc &d = Doc();
    d.m_Lines.resize(size_t(d.m_nLines));
    d.m_Lines.push_back(text);
    ++d.m_nLines;
    d.m_strPending.clear();
}

void CStaticView::ClearLines() {
    CStaticDoc &d = Doc();
    d.m_Lines.clear();
    d.m_nLines = 0;
    d.m_strPending.clear();
    m_nSelectedLine = -1;
}

}  // namespace zel::tav
