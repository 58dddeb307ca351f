#pragma once
// Amounts as the windows and the marketplaces' notes show them.
#include <QString>

// Number with ',' thousands and '.' decimals ("##,###,##0.00" for 2 places),
// rounded half away from zero on the decimal value.
QString FormatarMilhares(double valor, int casas);
// "R$ #,##0.00" with ',' thousands and '.' decimals ("R$ 1,234.50").
QString FormatarReais(double valor);
