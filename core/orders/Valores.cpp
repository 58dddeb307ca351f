/*
 * Formats amounts by scaling to whole units, splitting whole part and fraction by integer
 * division, then grouping the whole part with commas.
 */
#include "core/orders/Valores.h"

#include <cmath>

QString FormatarMilhares(double valor, int casas) {
  if (!std::isfinite(valor)) valor = 0;
  const double escala = std::pow(10.0, casas);
  // Binary noise first (2.675 is stored as 2.67499...), then half away from zero.
  double x = std::round(valor * escala * 1e6) / 1e6;
  x = std::round(x);
  const bool negativo = x < 0;
  const qint64 inteiro = qint64(std::fabs(x));
  const qint64 div = qint64(escala);
  QString parteInteira = QString::number(inteiro / div);
  // For 1234.5 with 2 places: 123450 units, whole 1234 becomes "1,234", fraction 50, giving
  // "1,234.50"; a non-finite value prints as zero.
  for (int i = parteInteira.size() - 3; i > 0; i -= 3) parteInteira.insert(i, ',');
  QString out = (negativo ? "-" : "") + parteInteira;
  if (casas > 0) out += '.' + QString::number(inteiro % div).rightJustified(casas, '0');
  return out;
}

QString FormatarReais(double valor) { return "R$ " + FormatarMilhares(valor, 2); }
