#include "core/app/WindowServices.h"

const std::initializer_list<TCanalMemo>& CanaisMemo() {
  static const std::initializer_list<TCanalMemo> canais{
      TCanalMemo::MemoLogs,  TCanalMemo::MemoLogIF,  TCanalMemo::MemoJSonPedidoIF, TCanalMemo::MemoLogDD,
      TCanalMemo::MemoJsonPedidoDD, TCanalMemo::MemoJsonItensDD, TCanalMemo::MemoLogAA, TCanalMemo::MemoJSonPedidoAA,
      TCanalMemo::MemoJsonDM, TCanalMemo::MemoLogDM, TCanalMemo::MemoLogUE, TCanalMemo::MemoJsonUE,
      TCanalMemo::MemoLogMP, TCanalMemo::MemoJsonMP, TCanalMemo::MemoJsonAD, TCanalMemo::MemoLogAD,
      TCanalMemo::MemoLogAF, TCanalMemo::MemoJsonPedidoAF, TCanalMemo::MemoLogVS, TCanalMemo::MemoJsonPedidoVS,
      TCanalMemo::Memo1, TCanalMemo::Memo4};
  return canais;
}

QString NomeMemo(TCanalMemo canal) {
  switch (canal) {
#define TREVALIN_MEMO(n) \
  case TCanalMemo::n:    \
    return QStringLiteral(#n);
    TREVALIN_MEMO(MemoLogs)
    TREVALIN_MEMO(MemoLogIF)
    TREVALIN_MEMO(MemoJSonPedidoIF)
    TREVALIN_MEMO(MemoLogDD)
    TREVALIN_MEMO(MemoJsonPedidoDD)
    TREVALIN_MEMO(MemoJsonItensDD)
    TREVALIN_MEMO(MemoLogAA)
    TREVALIN_MEMO(MemoJSonPedidoAA)
    TREVALIN_MEMO(MemoJsonDM)
    TREVALIN_MEMO(MemoLogDM)
    TREVALIN_MEMO(MemoLogUE)
    TREVALIN_MEMO(MemoJsonUE)
    TREVALIN_MEMO(MemoLogMP)
    TREVALIN_MEMO(MemoJsonMP)
    TREVALIN_MEMO(MemoJsonAD)
    TREVALIN_MEMO(MemoLogAD)
    TREVALIN_MEMO(MemoLogAF)
    TREVALIN_MEMO(MemoJsonPedidoAF)
    TREVALIN_MEMO(MemoLogVS)
    TREVALIN_MEMO(MemoJsonPedidoVS)
    TREVALIN_MEMO(Memo1)
    TREVALIN_MEMO(Memo4)
#undef TREVALIN_MEMO
  }
  return {};
}
