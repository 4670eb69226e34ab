#pragma once

#include <memory>

class BMenu;
class QWidget;

namespace ui::detail {

// The banner item's widget: sized by BMenu::MeasureItem, painted by
// BMenu::DrawItem. The menu outlives it (it belongs to the menu's popup).
std::unique_ptr<QWidget> MakeBannerWidget(BMenu& menu);

} // namespace ui::detail
