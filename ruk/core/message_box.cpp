/*
 * Lays out a message box with the caller's button texts and turns its commands into results. The
 * constructor measures the message and the button texts in dialog units, sizes the box from them
 * and fills box_, which DoModal hands to the UI services. Too many buttons set refused_ before any
 * layout, and DoModal then answers 0 without showing anything.
 */
#include "ruk/core/message_box.h"

#include <algorithm>

namespace zel::ruk {

std::pair<int, int> MeasureText(gui::TextMetrics &metrics, const std::string &text) {
    if (text.empty()) return {0, 0};
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        // A blank line is measured as a space so that it still adds its height.
        lines.push_back(line.empty() ? " " : line);
        if (lf == std::string::npos) break;
        start = lf + 1;  // a final line feed adds no line
    }
    int pw = 0, ph = 0;
    for (const std::string &line : lines) {
        auto [w, h] = metrics.LineExtent(line);
        pw = std::max(pw, w);
        ph += h;
    }
    int hu = std::max(1, metrics.BaseUnitX()), vu = std::max(1, metrics.BaseUnitY());
    // The integer division comes first, then a tenth is added: 100 pixels at a base unit of 8 give
    // 50, then 55.
    return {int((pw * 4 / hu) * 1.1), ph * 8 / vu};
}

CMessageDlg::CMessageDlg(gui::TextMetrics &metrics, std::string caption, const std::string &text, int icon, int count,
                         const std::vector<std::string> &buttons) {
    box_.caption = std::move(caption);
    box_.icon = icon;
    std::vector<std::string> texts;
    for (int i = 0; i < count && size_t(i) < buttons.size() && !buttons[i].empty(); ++i) texts.push_back(buttons[i]);
    if (texts.size() > size_t(kMaxButtons)) {
        refused_ = true;
        return;
    }
    const int n = int(texts.size());
    auto [tw, th] = MeasureText(metrics, text);
    int a = 28, bh = 0;
    for (const std::string &t : texts) {
        auto [w, h] = MeasureText(metrics, t);
        a = std::max(a, w + 6);
        bh = std::max(bh, h + 6);
    }
    const int step = a + 6;
    const int W = std::max(n * step, tw + 6) + 38;
    int text_top, H;
    if (th < 22) {
        text_top = 13;
        H = bh + 44;
    } else {
        text_top = 6;
        H = th + bh + 22;
    }
    // The row is centred: for one to three buttons these are the classic
    // offsets; beyond, the gaps between the buttons are counted too, so
    // that a long row stays inside the box.
    int left;
    // Two buttons 28 wide under a short text give a step of 34 and W = 106, so left is 53 - 28 - 3
    // = 22 and the row ends at 84, 22 units from the right edge.
    if (n % 2 == 0) left = W / 2 - (n / 2) * a - 3 * (n - 1);
    else left = W / 2 - a / 2 - ((n - 1) / 2) * step;

    int ordinal = icon == 16 ? 32513 : icon == 32 ? 32514 : icon == 48 ? 32515 : icon == 64 ? 32516 : icon;
    // Exactly two items besides the buttons are added; button_count() relies on this when it
    // subtracts 2.
    box_.items.push_back({6, 6, -6, -6, ordinal, 0x50000000u | 3u, 130, std::to_string(ordinal)});
    box_.items.push_back({38, text_top, tw, th + 6, 11, 0x50000000u, 130, text});
    for (int i = 0; i < n; ++i)
        box_.items.push_back({left + i * step, H - bh - 6, a, bh, i + 1, 0x50012000u, 128, texts[i]});
    box_.style = 0x90C80880u;
    box_.cx = W;
    box_.cy = H;
}

int CMessageDlg::DoModal(gui::UiServices &ui) {
    if (refused_) return 0;
    return ui.CustomMessageBox(box_);
}

int CMessageDlg::ResultOfCommand(int command) const {
    // Cancel is tested first, so it ends a one-button box too, although its id lies above
    // button_count().
    if (command == gui::IDCANCEL) return gui::IDCANCEL;
    return command >= 1 && command <= button_count() ? command : 0;
}

}  // namespace zel::ruk
