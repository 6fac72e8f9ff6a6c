// TextGenerator: writes a report as plain text, all pages in one file, each page a grid of
// characters (about 10 to the inch across and 8 lines to the inch down, from the margins) with a
// form feed between pages and CR/LF line ends. Lines and box frames are drawn with the frame
// characters and box fills with the fill character that matches the fill's darkness; each text
// stands whole on a row of its own height, in a cell that reaches to the next text or frame on
// that row. The grid is coarser than the fonts, so rows and columns move apart (and the page
// grows) where texts would otherwise overwrite each other or a frame; no character of a text is
// ever drawn over another text or a frame character. A ruled table keeps its rows together (no
// line of bare strokes but the row of a record whose values all print blank, which keeps its
// line), its rules unbroken where strokes meet them, and an underline as long as the values over
// it. A control character in a text is written as a blank
// (runtime::report::PrintableText), so that a value stays on its row and the only form feeds are
// those between pages. The file is in the OEM code page 866, whose shade bytes 0xB0, 0xB1, 0xB2
// and 0xDB are those of code page 437 and which also keeps the Cyrillic of the reports (code page
// 437 has none). One report run, one thread.
#pragma once

#include <array>
#include <string>

#include "classlib/report/output_generator.h"

namespace classlib {

class TextGenerator : public OutputGenerator {
  public:
    // Frame characters, in this order.
    enum Frame {
        LeftVertical,
        RightVertical,
        TopHorizontal,
        BottomHorizontal,
        LeftTop,
        RightTop,
        LeftBottom,
        RightBottom
    };
    static constexpr int kFillLevels = 5;

    TextGenerator() = default;
    [[nodiscard]] std::string Name() const override { return "TXT"; }
    [[nodiscard]] std::string Extension() const override { return "txt"; }

    // Margins in characters (left) and lines (initial, top, bottom).
    void SetMargins(int initial, int top, int bottom, int left);
    // The texts of a checked and a cleared check box, and of a chosen and an unchosen radio
    // button. The report structures of this runtime hold neither kind of control, so no page
    // shows them.
    void SetCheckBoxTexts(std::string checked, std::string cleared) {
        checkBox_ = {std::move(checked), std::move(cleared)};
    }
    void SetRadioTexts(std::string chosen, std::string unchosen) {
        radio_ = {std::move(chosen), std::move(unchosen)};
    }
    void SetFrameCharacters(const std::array<char, 8>& characters) { frame_ = characters; }
    // From light to dark.
    void SetFillCharacters(const std::array<char, kFillLevels>& characters) { fill_ = characters; }

    // The text of `pages`, in code page 866.
    [[nodiscard]] std::string Document(const std::vector<runtime::report::ReportPage>& pages) const;

  protected:
    void ApplySettings() override;
    bool Write(const std::vector<runtime::report::ReportPage>& pages,
               const ReportAttributeManager& attributes, const std::string& path,
               std::string* error) override;

  private:
    class Grid;
    [[nodiscard]] std::string PageText(const runtime::report::ReportPage& page) const;

    int initialMargin_ = 0;
    int topMargin_ = 0;
    int bottomMargin_ = 0;
    int leftMargin_ = 0;
    std::array<std::string, 2> checkBox_{"[X]", "[ ]"};
    std::array<std::string, 2> radio_{"(*)", "( )"};
    std::array<char, 8> frame_{'|', '|', '-', '-', '+', '+', '+', '+'};
    std::array<char, kFillLevels> fill_{' ', ' ', ' ', ' ', ' '};
};

}  // namespace classlib
