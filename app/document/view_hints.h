#pragma once

// What a document tells its views when it changes (the `hint` of `CView::OnUpdate`). Views that are told
// nothing they know redraw everything.
namespace hints {

inline constexpr long kWatchedEntityChanged = 1280;  // the watched entity, or its current state
inline constexpr long kRebuildTree = 1024;           // the squad's machines were replaced

}  // namespace hints
