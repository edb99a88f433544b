// Charts on the fake screen: a chart is drawn into a canvas and flushed at
// row 6, column 1, as the profile screen does, with the widgets' colour
// table (class 1 07h, 5 0Ah, 6 0Bh, 7 0Eh, 8 0Ch, 10 0Dh).
#pragma once

#include <memory>
#include <string>

#include "profile/chart.h"
#include "widgets/widget_fixture.h"

constexpr uint8_t FrameAttr = 0x0B;   // class 6
constexpr uint8_t NumberAttr = 0x0C;  // class 8
constexpr uint8_t BarAttrs[3] = {0x0A, 0x0E, 0x0D};  // classes 5, 7, 10

constexpr int ChartTop = 6;  // screen row of canvas row 1

class ChartTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    SetColour(1);
  }
  // Screen row of canvas row r.
  static int ScreenRow(int r) { return ChartTop + r - 1; }
  // Draws the chart's next page (height 17) and shows it.
  void Show(ChartData& chart, uint8_t& page) {
    CanvasReset(*canvas);
    DrawChart(*canvas, 17, page, chart);
    GotoRowCol(ChartTop, 1);
    CanvasFlush(*canvas, 17);
  }

  std::unique_ptr<ChartCanvas> canvas = std::make_unique<ChartCanvas>();
  std::unique_ptr<ChartData> chart = std::make_unique<ChartData>();
};
