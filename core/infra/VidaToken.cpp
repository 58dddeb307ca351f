#include "core/infra/VidaToken.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace VidaToken {

// Values that are neither numbers nor strings, and text that does not parse, become 0 and then
// kPadraoSeg. So does 0.5, while 3599.9 floors to 3599.
qint64 Segundos(const QJsonValue& valor) {
  double segundos = 0;
  if (valor.isDouble()) {
    segundos = valor.toDouble();
  } else if (valor.isString()) {
    bool ok = false;
    segundos = valor.toString().trimmed().toDouble(&ok);
    if (!ok) segundos = 0;
  }
  // NaN and infinities fail the comparisons below or are capped.
  if (!(segundos >= 1)) return kPadraoSeg;
  if (segundos >= double(kMaximoSeg)) return kMaximoSeg;
  return qint64(std::floor(segundos));
}

qint64 MargemRenovacaoSeg(qint64 vidaSeg, qint64 maximoSeg) {
  // For example, vidaSeg 3600 with maximoSeg 600 gives 600 (900 capped), and 1200 gives 300.
  if (vidaSeg <= 0) return maximoSeg;
  return std::min(maximoSeg, vidaSeg / 4);
}

}  // namespace VidaToken
