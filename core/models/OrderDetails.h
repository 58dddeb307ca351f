#pragma once
// The order details panel as data (what each label, memo and grid cell shows),
// the customer and payment-name lookups, and the re-fetch of an order's JSON
// from its marketplace for the logs window.
#include "core/app/Capabilities.h"
#include "core/app/Platforms.h"
#include "core/orders/OrderStore.h"
#include "core/orders/Valores.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

class TDbConnection;
class TPlatformRegistry;

// One row of the item grid: "Quant.", "Itens", "Obs.", "V. Unit.", "Preço",
// "Cód. Pdv", "Item do Vorsel".
using TLinhaItemDetalhe = std::array<QString, 7>;

struct TDetalhesPedido {
  int CodMov = 0;
  QString CodPedido, Plataforma;  // handed to the cancellation window
  QString NumPedido, DataHoraPedido, TipoCliente, TipoEntrega;
  // How the operator's questions and messages name the order ("Pedido 1234 -
  // Maria"): its short code (the platform's code when it has none) and customer.
  QString Identificacao;
  QString Status;          // the order's STATUS
  bool Cancelado = false;  // a cancelled state (TOrderStore::StatusCancelado): never accepted
  QString Nome, Telefone, End, Num, Compl, Bairro, Cidade, Cep;
  QString Referencia;                 // edReferencia
  QStringList MemoReferencia;         // reference, CPF request, change, notes
  QStringList MemoFormasPagamento;    // one line per payment
  QString SubTotal, TaxaEntrega, TotalPagar, Troco, Descontos;
  std::vector<TLinhaItemDetalhe> Itens;
};

// The panel's data for ifoodmovimento.COD = codMov, on one connection; none
// when the order does not exist. How the number and the items' values show
// is what the order's platform declares (declaracoes: its declaration by
// code, asked once; none: the order id and every value). Throws
// TDatabaseError.
std::optional<TDetalhesPedido> DetalhesPedido(TDbConnection& conn, int codMov,
                                              const TDeclaracoesPlataformas& declaracoes);


// The delivery-type text from ENTREGAR, TIPOPEDIDO and TIPOATENDIMENTO; empty
// for any combination without one.
QString TipoEntregaTexto(const QString& entregar, const QString& tipoPedido, const QString& tipoAtendimento);

// Whether the restaurant knows the customer: a live delivery customer with
// that e-mail (compared in lower case).
bool ClienteExiste(TDbConnection& conn, const QString& email);
// The name of a platform payment code (integracaotipospag), empty when unknown.
QString GetNomeTipoPagamento(TDbConnection& conn, const QString& codigo);

// ---------------------------------------------------------------------------
// Re-fetch of an order's JSON (the order list's double click). Runs in a
// worker: it waits for the marketplace.

// Asks the marketplace behind the platform code when it offers the look-up
// (IConsultaJsonPedido); any other platform asks nothing.
TConsultaJsonResultado ConsultarJsonPedido(const TPlatformRegistry& plataformas, const QString& codPedido,
                                           const QString& plataforma);
