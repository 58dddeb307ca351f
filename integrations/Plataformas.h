#pragma once
// The marketplaces' platform codes (column PLATAFORMA, Setup.ini keys,
// picture columns), beside the program's own code in core/orders/OrderStore.h.
#include "core/orders/OrderStore.h"

#include <QString>

namespace TPlataforma {
inline const QString IFood = QStringLiteral("IF");
inline const QString DeliveryMuch = QStringLiteral("DM");
inline const QString DeliveryDireto = QStringLiteral("DD");
inline const QString AnotaAi = QStringLiteral("AA");
inline const QString MeuPedido = QStringLiteral("MP");
inline const QString AmoDelivery = QStringLiteral("AD");
inline const QString Aiqfome = QStringLiteral("AF");
inline const QString VorselDelivery = QStringLiteral("VS");
inline const QString DeliveryInBox = QStringLiteral("DI");
inline const QString MisterCheff = QStringLiteral("MC");
inline const QString AmericanasDelivery = QStringLiteral("AM");
inline const QString Rappi = QStringLiteral("RP");
inline const QString Pedidos10 = QStringLiteral("P10");
inline const QString UberEats = QStringLiteral("UE");   // settings and picture only
inline const QString Neemo = QStringLiteral("NE");      // picture and a logs tab only
inline const QString PZ = QStringLiteral("PZ");         // picture only
}  // namespace TPlataforma
