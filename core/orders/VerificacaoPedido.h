#pragma once
// The check every marketplace order passes before anything of it is written,
// and the strict reading of the amounts and quantities it is built from.
//
// A marketplace order that fails is not written and not accepted: the import
// throws TPedidoIncompleto, the intake reports it (RelatarPedidoRecusado: one
// log row per order and reason per hour, the operator told once per order) and
// leaves its event or listing as it was, so the order is taken whole when the
// marketplace later serves it whole.
#include "core/infra/Log.h"
#include "core/orders/PedidoIncompleto.h"

#include <QJsonValue>
#include <QMutex>
#include <QSet>
#include <QString>

class IPerguntas;
struct TOrderData;

namespace TVerificacaoPedido {

// The most a line of an order may count.
inline constexpr double QuantidadeMaxima = 9999;

// An amount as the marketplace sent it: a JSON number, or a text holding a
// plain number with '.' as decimal separator ("25.00", "-1.5", "1e3").
// Absent, null or an empty text read 0. Any other text ("25,00", "NaN",
// "inf", "abc"), a boolean, an object or an array, and a number that is not
// finite, throw TPedidoIncompleto naming campo.
double LerValor(const QJsonValue& v, const QString& campo);
// The same for a text already taken out of the reply.
double LerValorTexto(const QString& texto, const QString& campo);

// A quantity read as LerValor, bounded by QuantidadeMaxima either way (so a
// product of two quantities stays exact in 64 bits). Fractions stay.
double LerQuantidade(const QJsonValue& v, const QString& campo);
// An integer quantity: LerQuantidade that must also be whole.
qint64 LerQuantidadeInteira(const QJsonValue& v, const QString& campo);

// a x b in 64 bits; TPedidoIncompleto on overflow.
qint64 Multiplicar(qint64 a, qint64 b);
// quantity x price: TPedidoIncompleto when the result is not finite or past
// what an order line can hold.
double ValorLinha(double quantidade, double preco);

// The reason the built order cannot be stored, or an empty text: no item
// (none sent, TOrderData::ItensRecebidos, or none built when that is -1);
// a line whose quantity is not positive or past QuantidadeMaxima; an amount
// (header, line or payment) that is not a finite number; a line price or a
// payment value below zero (unless the line is a discount); a scheduled order
// (TIPOATENDIMENTO "A") without a valid DATAHORAENTREGA; no payment while
// the order's total is not zero (unless the marketplace's import writes no
// payment rows, TOrderData::SemPagamentos). An order of the stage pipeline
// (TOrderData::ValidacaoPropria) is checked for items and payments by the
// pipeline's own validation, which keeps it unconfirmed at stage 3.
QString Verificar(const TOrderData& pedido);
// Verificar, throwing TPedidoIncompleto with the reason.
void Exigir(const TOrderData& pedido);

// A refused order as the operator sees it and the log keeps it: one log row
// "<inicioLog><motivo>" per order and reason per hour (TClock; inicioLog
// defaults to "Pedido <id> da <plataforma> não importado: "), and once per
// order the warning "Pedido <id> da <plataforma> chegou incompleto e não foi
// importado: <motivo>" through the window's message box (none without a
// window). <plataforma> is the marketplace's declared name (nomePlataforma;
// the code when it declares none). Never throws.
void RelatarPedidoRecusado(IPerguntas* janela, const QString& plataforma, const QString& nomePlataforma,
                           const QString& codPedido, const QString& motivo, const QString& inicioLog = {});
// The same for an exception (its Definitivo refusal waits until its log row
// is written, so the caller may acknowledge the event afterwards).
void RelatarPedidoRecusado(IPerguntas* janela, const QString& plataforma, const QString& nomePlataforma,
                           const QString& codPedido, const TPedidoIncompleto& e, const QString& inicioLog = {});

// GravarLog once per (plataforma, codPedido, info) per hour (TClock): a
// failure that repeats at every poll leaves one row an hour. Never throws.
void GravarLogLimitado(const QString& codPedido, const QString& info, const QString& statusCode,
                       const QString& plataforma);

}  // namespace TVerificacaoPedido

// Which refused orders were reported: the log rows of the last hour by
// (platform, order, reason), and the orders the operator was told of. The one
// in use (TEmUso) belongs to the application object (core/orders/Lembrancas.h).
// Callable from any thread.
class TRelatosPedidos {
public:
  // Whether (plataforma, codPedido, texto) was not logged within the hour;
  // marks it logged.
  bool PrimeiroLog(const QString& plataforma, const QString& codPedido, const QString& texto);
  // Whether the operator was not told of the order yet; marks it told.
  bool PrimeiroAviso(const QString& plataforma, const QString& codPedido);

private:
  TVistosNaHora FLogados;
  QMutex FLock;
  QSet<QString> FAvisados;
};
