/*
 * Checks built marketplace orders and reads their amounts strictly, turning every bad value into a
 * TPedidoIncompleto that carries a short reason. The readers (LerValor, LerQuantidade,
 * Multiplicar, ValorLinha) throw while an order is being built, and Verificar checks the finished
 * TOrderData, so a bad order is refused before anything of it is written. Refusals are reported
 * through TRelatosPedidos, the shared record in use that throttles log rows per hour and warnings
 * per order. The reporting functions swallow their own errors, so a report never breaks the import
 * that called it.
 */
#include "core/orders/VerificacaoPedido.h"

#include "core/infra/Clock.h"
#include "core/infra/EmUso.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/app/WindowServices.h"
#include "core/orders/OrderStore.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <map>

namespace TVerificacaoPedido {

namespace {

// What one order line may be worth: far past any real order, far below where
// a double stops counting cents.
constexpr double ValorMaximo = 1e12;

// Every refusal goes through here; [[noreturn]] lets LerValor's default case end without a return.
[[noreturn]] void Recusar(const QString& motivo) { throw TPedidoIncompleto(motivo); }

// Texts quoted in a reason are cut to 40 characters plus "...", so a long value cannot flood a log
// row or a warning.
QString Mostrar(const QString& texto) { return texto.size() > 40 ? texto.left(40) + "..." : texto; }

// A number stored in a row: a double, an integer or a numeric text.
bool NumeroDaLinha(const QVariant& v, double& d) {
  // A text must match the plain-number pattern first, so "25,00" or "abc" counts as invalid, just
  // as in LerValorTexto.
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed();
    static const QRegularExpression re(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)");
    if (!re.match(s).hasMatch()) return false;
    d = s.toDouble();
  } else {
    bool ok = false;
    // Any other stored type counts only if QVariant can convert it to a double.
    d = v.toDouble(&ok);
    if (!ok) return false;
  }
  // An infinite or NaN result counts as invalid even when it was parsed.
  return std::isfinite(d);
}

// An absent column and a null value both mean "not given": the checks below skip them instead of
// refusing.
bool Presente(const QVariantMap& campos, const char* coluna) {
  const auto it = campos.constFind(coluna);
  return it != campos.constEnd() && !it->isNull();
}

// Checks quantity, then value, then the child lines depth first, and returns the first reason it
// finds; a line with no QUANT or VALOR passes that check.
QString VerificarLinha(const TOrderItem& item) {
  const QString nome = Mostrar(item.Campos.value("NOME").toString());
  double d = 0;
  if (Presente(item.Campos, "QUANT")) {
    if (!NumeroDaLinha(item.Campos.value("QUANT"), d)) return "quantidade inválida no item " + nome;
    // Zero and negative quantities both fail, e.g. QUANT 0 gives "quantidade 0 no item <nome>".
    if (d <= 0) return "quantidade " + QString::number(d) + " no item " + nome;
    if (d > QuantidadeMaxima)
      return "quantidade " + QString::number(d, 'f', 0) + " acima de " + QString::number(QuantidadeMaxima) +
             " no item " + nome;
  }
  if (Presente(item.Campos, "VALOR")) {
    if (!NumeroDaLinha(item.Campos.value("VALOR"), d)) return "valor inválido no item " + nome;
    // A negative value passes only on a discount line; the magnitude limit below holds for both
    // signs.
    if (d < 0 && !item.Desconto) return "valor negativo no item " + nome;
    if (std::fabs(d) > ValorMaximo) return "valor fora do limite no item " + nome;
  }
  for (const TOrderItem& f : item.Filhos) {
    const QString r = VerificarLinha(f);
    if (!r.isEmpty()) return r;
  }
  return {};
}

}  // namespace

double LerValorTexto(const QString& texto, const QString& campo) {
  const QString s = texto.trimmed();
  if (s.isEmpty()) return 0;
  static const QRegularExpression re(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)");
  if (!re.match(s).hasMatch()) Recusar("\"" + campo + "\" não é um número: " + Mostrar(s));
  const double d = s.toDouble();
  if (!std::isfinite(d)) Recusar("\"" + campo + "\" não é um número finito: " + Mostrar(s));
  return d;
}

double LerValor(const QJsonValue& v, const QString& campo) {
  switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null: return 0;
    case QJsonValue::Double: {
      const double d = v.toDouble();
      if (!std::isfinite(d)) Recusar("\"" + campo + "\" não é um número finito");
      return d;
    }
    case QJsonValue::String: return LerValorTexto(v.toString(), campo);
    default: Recusar("\"" + campo + "\" não é um número: " + Mostrar(TextoJson(v)));
  }
}

double LerQuantidade(const QJsonValue& v, const QString& campo) {
  const double q = LerValor(v, campo);
  if (std::fabs(q) > QuantidadeMaxima)
    Recusar("quantidade \"" + campo + "\" " + QString::number(q, 'g', 15) + " acima de " +
            QString::number(QuantidadeMaxima));
  return q;
}

qint64 LerQuantidadeInteira(const QJsonValue& v, const QString& campo) {
  const double q = LerQuantidade(v, campo);
  if (q != std::trunc(q)) Recusar("quantidade \"" + campo + "\" não é inteira: " + QString::number(q));
  return static_cast<qint64>(q);
}

qint64 Multiplicar(qint64 a, qint64 b) {
  qint64 r = 0;
  if (__builtin_mul_overflow(a, b, &r))
    Recusar("quantidade " + QString::number(a) + " x " + QString::number(b) + " excede o limite");
  return r;
}

double ValorLinha(double quantidade, double preco) {
  const double r = quantidade * preco;
  if (!std::isfinite(r) || std::fabs(r) > ValorMaximo)
    Recusar("valor " + QString::number(quantidade, 'g', 15) + " x " + QString::number(preco, 'g', 15) +
            " excede o limite");
  return r;
}

QString Verificar(const TOrderData& pedido) {
  // ItensRecebidos 0 means the marketplace sent none; a negative count leaves the decision to the
  // built items. Orders with ValidacaoPropria skip this check.
  if (!pedido.ValidacaoPropria &&
      (pedido.ItensRecebidos == 0 || (pedido.ItensRecebidos < 0 && pedido.Itens.empty())))
    return "pedido sem itens";
  // A scheduled order names when it is due: without a time it could be
  // neither prepared nor announced on time.
  if (pedido.Cabecalho.value("TIPOATENDIMENTO").toString() == TTipoAtendimento::Agendado &&
      !pedido.Cabecalho.value("DATAHORAENTREGA").toDateTime().isValid())
    return "pedido agendado sem data e hora de entrega válidas";
  for (const TOrderItem& item : pedido.Itens) {
    const QString r = VerificarLinha(item);
    if (!r.isEmpty()) return r;
  }
  double d = 0;
  // Header amounts only have to be numbers here; their sign is not checked.
  for (const char* c : {"PRODUTOS", "SERVICO", "DESCONTO", "TAXAS", "VALOR", "VALORPAGO", "TROCO"})
    if (Presente(pedido.Cabecalho, c) && !NumeroDaLinha(pedido.Cabecalho.value(c), d))
      return QString("valor inválido em %1").arg(c);
  for (const QVariantMap& p : pedido.Pagamentos) {
    for (const char* c : {"VALOR", "VALORPAGO", "TROCO"})
      if (Presente(p, c) && !NumeroDaLinha(p.value(c), d)) return QString("valor inválido no pagamento (%1)").arg(c);
    // Only VALOR and VALORPAGO must be non-negative; TROCO only has to be a number. Each value is
    // read again because d is shared.
    for (const char* c : {"VALOR", "VALORPAGO"})
      if (Presente(p, c) && NumeroDaLinha(p.value(c), d) && d < 0)
        return "valor negativo no pagamento " + Mostrar(p.value("NOME").toString());
  }
  // Without payment rows the total decides: the header VALOR when given, else the sum of the
  // top-level line values (child lines are not added).
  if (pedido.Pagamentos.empty() && !pedido.SemPagamentos && !pedido.ValidacaoPropria) {
    double total = 0;
    if (Presente(pedido.Cabecalho, "VALOR")) {
      // An invalid header VALOR has already returned above, so this read succeeds.
      NumeroDaLinha(pedido.Cabecalho.value("VALOR"), total);
    } else {
      for (const TOrderItem& item : pedido.Itens) {
        double v = 0;
        if (Presente(item.Campos, "VALOR") && NumeroDaLinha(item.Campos.value("VALOR"), v)) total += v;
      }
    }
    // Compared in cents: a total of 0.004 rounds to 0 and passes, while 0.005 rounds to 1 cent and
    // is refused.
    if (std::round(total * 100) != 0) return "pedido sem pagamento";
  }
  return {};
}

void Exigir(const TOrderData& pedido) {
  const QString motivo = Verificar(pedido);
  if (!motivo.isEmpty()) Recusar(motivo);
}

namespace {
// Whether (plataforma, codPedido, texto) was not logged within the hour; marks it logged.
bool PrimeiraNaHora(const QString& plataforma, const QString& codPedido, const QString& texto) {
  // Uses the application's TRelatosPedidos in use, so every caller shares one hourly record.
  return TEmUso<TRelatosPedidos>::Atual()->PrimeiroLog(plataforma, codPedido, texto);
}
}  // namespace

void GravarLogLimitado(const QString& codPedido, const QString& info, const QString& statusCode,
                       const QString& plataforma) {
  try {
    // Any error of the throttle or of the log write is swallowed, so logging never fails the
    // caller.
    if (PrimeiraNaHora(plataforma, codPedido, info)) GravarLogSeguro(codPedido, info, statusCode, plataforma);
  } catch (...) {
  }
}

void RelatarPedidoRecusado(IPerguntas* janela, const QString& plataforma, const QString& nomePlataforma,
                           const QString& codPedido, const QString& motivo, const QString& inicioLog) {
  try {
    const QString nome = nomePlataforma.isEmpty() ? plataforma : nomePlataforma;
    // Both flags are taken before anything is written. The log key includes the reason, so a new
    // reason for the same order is logged at once; the warning key is the order only.
    const bool logar = PrimeiraNaHora(plataforma, codPedido, motivo);
    // The order is marked told even when janela is null, so it counts as told whether or not a
    // window showed it.
    const bool avisar = TEmUso<TRelatosPedidos>::Atual()->PrimeiroAviso(plataforma, codPedido);
    if (logar)
      GravarLogSeguro(codPedido,
                      (inicioLog.isEmpty() ? "Pedido " + codPedido + " da " + nome +
                                                 " não importado: "
                                           : inicioLog) +
                          motivo,
                      "", plataforma);
    if (avisar && janela)
      janela->Mensagem(TTipoMensagem::Warning, "Pedido " + codPedido + " da " + nome +
                                                  " chegou incompleto e não foi importado: " + motivo);
  } catch (...) {
  }
}

void RelatarPedidoRecusado(IPerguntas* janela, const QString& plataforma, const QString& nomePlataforma,
                           const QString& codPedido, const TPedidoIncompleto& e, const QString& inicioLog) {
  RelatarPedidoRecusado(janela, plataforma, nomePlataforma, codPedido, e.Motivo(), inicioLog);
  // For a Definitivo refusal the log row is requested first, then the logs are flushed.
  if (e.Definitivo()) EsvaziarLogs();
}

}  // namespace TVerificacaoPedido

bool TRelatosPedidos::PrimeiroLog(const QString& plataforma, const QString& codPedido, const QString& texto) {
  // Platform, order and text are joined with newlines into one key for the hourly record.
  return FLogados.PrimeiraVez(plataforma + '\n' + codPedido + '\n' + texto);
}

bool TRelatosPedidos::PrimeiroAviso(const QString& plataforma, const QString& codPedido) {
  // The lock is needed because the record is used from any thread. Entries are never removed here,
  // so each order is warned of once for the object's life.
  QMutexLocker l(&FLock);
  const QString pedido = plataforma + '\n' + codPedido;
  if (FAvisados.contains(pedido)) return false;
  FAvisados.insert(pedido);
  return true;
}
