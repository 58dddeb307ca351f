#pragma once
// The JSON test window's order-store side: the stored order JSON rows, the
// import each platform item or stored row leads to, and the clean-ups.
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

struct TJsonGuardado {
  int Cod = 0;
  QString CodPedido;
  QDateTime DataHora;
  QString Plataforma;
};

// Which import, with which test marker, a choice leads to.
struct TImportacaoTeste {
  QString Plataforma;
  QString Marcador;
};

namespace TTesteJson {

// The platform list of "Via Arquivo", in order.
const QStringList& Plataformas();
// "Processar JSON" for an item of the list; none for "UBER EATS" or an unknown item.
std::optional<TImportacaoTeste> ImportacaoDoItem(const QString& item);
// "Importar Pedido" for a stored row's platform; none for AD, RP and others.
std::optional<TImportacaoTeste> ImportacaoDaLinha(const QString& plataforma);

// ifoodpedidosjson, newest first (without the JSON text).
std::vector<TJsonGuardado> ListarJsons();
QString LerJson(int cod);
// Deletes the order of that code and platform, live and archived, with its
// items and payments, in one transaction. False when there was none.
bool ApagarPedido(const QString& codPedido, const QString& plataforma);
// Empties the order tables and their archives (one transaction) and starts
// their numbering again; the JSON rows and the log rows stay.
void LimparPlataformas();

}  // namespace TTesteJson
