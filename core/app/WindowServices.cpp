/*
 * Lists the memo channels and gives each its name, both built from one macro list so they stay in
 * step.
 */
#include "core/app/WindowServices.h"

const std::initializer_list<TCanalMemo>& CanaisMemo() {
  static const std::initializer_list<TCanalMemo> canais{
#define TREVALIN_CANAL(n) TCanalMemo::n,
      TREVALIN_CANAIS_MEMO(TREVALIN_CANAL)
#undef TREVALIN_CANAL
  };
  return canais;
}

QString NomeMemo(TCanalMemo canal) {
  switch (canal) {
#define TREVALIN_CANAL(n) \
  case TCanalMemo::n:     \
    return QStringLiteral(#n);
    TREVALIN_CANAIS_MEMO(TREVALIN_CANAL)
#undef TREVALIN_CANAL
  }
  // Reached only by a value outside the list.
  return {};
}
