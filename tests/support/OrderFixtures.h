#pragma once
// Fixture orders for the order list and details tests: written through the
// order writer, as the imports write them.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace OrderFixtures {

// A small valid PNG; different tags give different bytes.
QByteArray Png(unsigned tag);
// Puts a picture into every picture column of configplataformas (each a
// different colour), so cards can be checked for having one.
void GravarFotos();
// Inserts one order header and returns its COD. campos override the defaults
// (CLIENTE, VALOR, STATUS 'P', TIPOATENDIMENTO 'E', CODPEDIDOCURTO ...).
int Pedido(const QString& codPedido, const QString& plataforma, const QVariantMap& campos = {});

}  // namespace OrderFixtures
