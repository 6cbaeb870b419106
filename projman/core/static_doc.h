// The read-only text of lines that the first-format project window shows:
// the document holds the lines, the view appends and clears them and keeps
// the one selected line.
#pragma once
#include <string>
#include <vector>

#include "projman/core/documents.h"

namespace zel::tav {

class CStaticView;

class CStaticDoc : public CDocument {
  public:
    std::string m_strPending;  // the line being built, not yet a line
    int m_nLines = 0;
    std::vector<std::string> m_Lines;
    CStaticView *m_pView = nullptr;  // not owned; set by the view

    // Asks for a file and writes the lines into it; false when cancelled
    // or the file could not be written (the user was told).
    virtual bool SaveLinesAs();
    // Every line followed by CR LF; the pending text is not written.
    std::string LinesText() const;
    // Bit 3 of the confirmations saves a modified document unasked.
    bool SaveModified() override;
};

class CStaticView : public CView {
  public:
    explicit CStaticView(CStaticDoc &doc) : CView(doc) {}
    CStaticDoc &Doc() const { return static_cast<CStaticDoc &>(*document); }

    int m_nSelectedLine = -1;

    // A new last line; the pending text is dropped.
    virtual void AppendLine(const std::string &text);
    virtual void ClearLines();
};

}  // namespace zel::tav
