#pragma once
// Memo channels that more than one marketplace writes to: Aiqfome's logs
// tab memos also take the Open Delivery error lines and the Open Delivery and
// Delivery Direto action replies.
#include "core/app/WindowServices.h"

// Aiqfome's memos (its logs tab, TAbaLogs::Pecas).
inline constexpr TCanalMemo MemoLogAF{"MemoLogAF"};
inline constexpr TCanalMemo MemoJsonPedidoAF{"MemoJsonPedidoAF"};
