#include "core/orders/StatusMonitor.h"

#include "core/orders/Archive.h"
#include "core/infra/Background.h"
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"

#include <QSqlQuery>
#include <QStringList>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

const QString QuebraLinha = QStringLiteral("\r\n");
const QString Asteriscos = QStringLiteral("************************************");

// A marketplace that keeps its actions' answers reports transit and ready
// through the recorded code, read as it declares (TRetornoPassos).
bool Concluido(const TRetornoPassos& info, const QString& valor) {
  if (!info.Qualquer2xx) return valor == info.Sucesso;
  bool ok = false;
  const int codigo = valor.toInt(&ok);
  return ok && codigo >= 200 && codigo < 300;
}

enum class TPasso { Transito, Pronto };

struct TPassoInfo {
  QString StatusMov, StatusIfoodMov;  // what the restaurant set
  QString NovoStatusIfoodMov;         // movimento.STATUSIFOOD once reported
  QString NovoStatus;                 // ifoodmovimento.STATUS once reported
  QString MsgMov, MsgPedido;          // memo messages of the two updates
};

const TPassoInfo& Info(TPasso passo) {
  static const TPassoInfo transito{"T",
                                   "I",
                                   "T",
                                   "T",
                                   "Atualizando Status de pedido na Movimento que saiu para Transito no Vorsel",
                                   "Atualizando Status de pedido na IFoodMovimento que saiu para Transito no Integrador"};
  static const TPassoInfo pronto{"P",
                                 "V",
                                 "I",
                                 "V",
                                 "Atualizando Status de pedido na Movimento para pronto para retirada no Vorsel",
                                 "Atualizando Status de pedido na IFoodMovimento para pronto para retirada no Integrador"};
  return passo == TPasso::Transito ? transito : pronto;
}

class TMonitor {
public:
  explicit TMonitor(TAppContext& ctx) : FCtx(ctx), FConn(ctx.Banco.Conexao()) {}

  void Executar() {
    Passo("impressos", [this] { PedidosImpressos(); });
    Passo("cancelamentos", [this] { CancelamentosRestaurante(); });
    Passo("transito", [this] { Reportar(TPasso::Transito); });
    Passo("pronto", [this] { Reportar(TPasso::Pronto); });
    Passo("finalizados", [this] { Finalizados(); });
  }

private:
  // A step whose query fails is logged; the next step still runs.
  void Passo(const QString& nome, const std::function<void()>& passo) {
    try {
      passo();
    } catch (const TError& e) {
      GravarLogSeguro("", "Monitor de Pedidos | " + nome + " | " + e.Message(), "0", "QT");
    }
  }

  // Runs one order's work; its failure is logged and the next order goes on.
  void PorPedido(const QString& codPedido, const QString& plataforma, const std::function<void()>& trabalho) {
    try {
      trabalho();
    } catch (const TError& e) {
      GravarLogSeguro(codPedido, "Monitor de Pedidos | " + e.Message(), "0", plataforma);
    }
  }

  void Memo(const QString& mensagem, const QString& sql) {
    FCtx.Log.Linha(TCanalMemo::MemoLogs, Asteriscos);
    FCtx.Log.Linha(TCanalMemo::MemoLogs, mensagem);
    FCtx.Log.Linha(TCanalMemo::MemoLogs, sql);
  }

  // Step 1: printed by the restaurant system, now integrated.
  void PedidosImpressos() {
    std::vector<int> cods;
    {
      QSqlQuery q = FConn->Exec("select COD from ifoodmovimento where STATUS='I' order by COD;");
      while (q.next()) cods.push_back(q.value(0).toInt());
    }
    for (int cod : cods) {
      PorPedido({}, "QT", [&] {
        if (FConn->ExecAffected("update ifoodmovimento set STATUS='C' where COD=:cod and STATUS='I';",
                                {{":cod", cod}}) > 0) {
          Memo("Atualizando Status de pedido que foi impresso no Vorsel",
               "update ifoodmovimento set STATUS='C' where COD=" + QString::number(cod) + ";");
          FCtx.Notificador.EditarPedidoList(cod);
        }
      });
    }
  }

  // The mode a marketplace takes the restaurant's cancellation requests in
  // (empty: it takes none), asked once per platform and step.
  QString ModoCancelamento(std::map<QString, QString>& modos, const QString& plataforma) {
    auto it = modos.find(plataforma);
    if (it == modos.end())
      it = modos.emplace(plataforma, FCtx.Plataformas.Acoes(plataforma).ModoCancelamentoRestaurante).first;
    return it->second;
  }

  // Step 2: cancellation requests raised by the restaurant, for the
  // marketplaces that take them (TAcoesPlataforma::ModoCancelamentoRestaurante).
  void CancelamentosRestaurante() {
    struct TLinha {
      int Cod;
      QString CodPedido, Status, Motivo, Plataforma, Modo;
      QVariant CodMotivo;
    };
    std::vector<TLinha> linhas;
    std::map<QString, QString> modos;
    {
      QSqlQuery q = FConn->Exec(
          "select COD, CODPEDIDO, STATUS, MOTIVOCANCELAMENTO, PLATAFORMA, CODMOTIVOCANCELAMENTO from ifoodmovimento "
          "where ((STATUS='CANSOLICITADO') or (STATUS='CANACEITO')) order by COD;");
      while (q.next()) {
        const QString modo = ModoCancelamento(modos, q.value(4).toString());
        if (!modo.isEmpty())
          linhas.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                            q.value(4).toString(), modo, q.value(5)});
      }
    }
    for (const TLinha& l : linhas) {
      PorPedido(l.CodPedido, l.Plataforma, [&] {
        if (l.Status == "CANACEITO") {
          // The marketplace took the cancellation: the order is cancelled.
          FConn->Exec("update ifoodmovimento set STATUS='R' where COD=:cod and STATUS='CANACEITO';", {{":cod", l.Cod}});
          FCtx.Notificador.EditarPedidoList(l.Cod);
          return;
        }
        const QVariant code =
            l.CodMotivo.isNull() ? QVariant()
                                 : FConn->Scalar("select CODE from motivoscancela where COD=:cod", {{":cod", l.CodMotivo}});
        if (!code.isValid()) return;  // no reason the marketplace would know: nothing is sent
        const QString motivo = l.Motivo.isEmpty() ? "Motivo: " + code.toString() : l.Motivo;
        FCtx.Plataformas.Cancelar(l.Plataforma, l.CodPedido, motivo, code.toString(), l.Modo);
        const QString chave = ChaveTentativasCancela(l.CodPedido);
        const int tentativas = FCtx.Estado.lsGeral.Value(chave).toInt() + 1;
        FCtx.Estado.lsGeral.SetValue(chave, QString::number(tentativas));
        if (tentativas > 5)
          FConn->Exec("update ifoodmovimento set STATUS='CANNAOREALIZADO' where COD=:cod and STATUS='CANSOLICITADO';",
                      {{":cod", l.Cod}});
      });
    }
  }

  TResultadoAcao EnviarPasso(TPasso passo, const TPedidoAcao& pedido) {
    return passo == TPasso::Transito ? FCtx.Plataformas.EmTransito(pedido) : FCtx.Plataformas.Pronto(pedido);
  }

  // Steps 3 and 4: the restaurant sent the order out or has it ready.
  void Reportar(TPasso passo) {
    const TPassoInfo& info = Info(passo);
    struct TLinha {
      int CodMov;
      QString CodPedido;
    };
    std::vector<TLinha> linhas;
    {
      QSqlQuery q = FConn->Exec(
          "select COD, CODPEDIDOIFOOD from movimento where (STATUS=:status) and (STATUSIFOOD=:statusifood) order by COD;",
          {{":status", info.StatusMov}, {":statusifood", info.StatusIfoodMov}});
      while (q.next()) linhas.push_back({q.value(0).toInt(), q.value(1).toString()});
    }
    for (const TLinha& l : linhas) PorPedido(l.CodPedido, "QT", [&] { ReportarPedido(passo, l.CodMov, l.CodPedido); });
  }

  void ReportarPedido(TPasso passo, int codMovimento, const QString& codPedido) {
    const TPassoInfo& info = Info(passo);
    int cod = 0;
    QString plataforma, statusLido;  // "" for NULL
    {
      QSqlQuery q = FConn->Exec(
          "select COD, PLATAFORMA, STATUS from ifoodmovimento where CODPEDIDO=:codpedido order by COD;",
          {{":codpedido", codPedido}});
      if (!q.next()) return;  // not one of the marketplaces' orders
      cod = q.value(0).toInt();
      plataforma = q.value(1).toString();
      statusLido = q.value(2).toString();
    }

    TPedidoAcao pedido;
    pedido.Plataforma = plataforma;
    pedido.CodPedido = codPedido;
    bool reportado = false;
    TRetornosAcoes* retornos = FCtx.Plataformas.RetornosAcoes(plataforma);
    const TAcoesPlataforma acoes = retornos ? FCtx.Plataformas.Acoes(plataforma) : TAcoesPlataforma{};
    if (retornos && acoes.RetornoPassos) {
      const TRetornoPassos& declarado = *acoes.RetornoPassos;
      const QStringList palavras = passo == TPasso::Transito ? acoes.Transito : acoes.Pronto;
      const QString palavra = palavras.value(palavras.size() - 1);
      const QString nome = retornos->Nome(palavra, codPedido);
      if (!retornos->Valor(palavra, codPedido)) {
        // Not sent again while a request for it is still running.
        TInFlightGuard vez(FCtx.Estado.EmAndamento, nome);
        if (!vez.Owned()) return;
        const TResultadoAcao r = EnviarPasso(passo, pedido);
        if (r.StatusCode != 0) retornos->RegistrarSeAusente(palavra, codPedido, r.StatusCode);
      }
      const int codigo = retornos->Valor(palavra, codPedido);
      const QString valor = codigo ? QString::number(codigo) : QString();
      if (valor.isEmpty()) {
        // No result recorded: the next pass sends again.
      } else if (Concluido(declarado, valor)) {
        retornos->Remover(palavra, codPedido);
        const QString texto = passo == TPasso::Transito ? declarado.TextoTransito : declarado.TextoPronto;
        if (!declarado.CodigoLog.isEmpty())
          GravarLogSeguro(codPedido, texto, declarado.CodigoLog, plataforma);
        else
          FCtx.Log.Linha(declarado.CanalMemo,
                         TClock::TextoMemo() + " - " + texto + " Destruiu o valor do lsGeral: " + nome);
        reportado = true;
      } else if (valor == declarado.Recusa) {
        // A refusal the marketplace will not take back ends this order's
        // reports; where the marketplace says so it is recorded in both tables.
        if (declarado.RecusaMarcaRecusado) {
          FConn->Exec("update movimento set STATUSIFOOD='R' where COD=:cod;", {{":cod", codMovimento}});
          FConn->Exec("update ifoodmovimento set STATUS='R' where COD=:cod;", {{":cod", cod}});
          retornos->Remover(palavra, codPedido);
        }
      } else {
        // Any other answer is a passing failure: tried again on a later pass.
        GravarLogSeguro(codPedido,
                        "Monitor de Pedidos | " + palavra + " não confirmado pela plataforma: " + valor,
                        valor, plataforma);
        retornos->Remover(palavra, codPedido);
      }
    } else {
      reportado = EnviarPasso(passo, pedido).Ok;
    }

    if (reportado) {
      FConn->Exec("update movimento set STATUSIFOOD=:novo where COD=:cod;",
                  {{":novo", info.NovoStatusIfoodMov}, {":cod", codMovimento}});
      Memo(info.MsgMov, "update movimento set STATUSIFOOD='" + info.NovoStatusIfoodMov +
                            "' where COD=" + QString::number(codMovimento) + ";");
      // The order moves on only from the state read above, and never out of a
      // cancellation.
      if (!TOrderStore::StatusCancelado(statusLido) &&
          TOrderStore::AtualizarStatusSe(*FConn, cod, info.NovoStatus, {statusLido}))
        Memo(info.MsgPedido,
             "update ifoodmovimento set STATUS='" + info.NovoStatus + "' where COD=" + QString::number(cod) + ";");
    }
    FCtx.Notificador.EditarPedidoList(cod);
  }

  // Step 5: closed delivery and scheduled orders, live or already in the
  // restaurant's own archive.
  void Finalizados() {
    struct TLinha {
      int CodMovimento;
      bool DoArquivoVorsel;
      QString CodPedido;
      int Cod;
      QString Plataforma, IdPedido, Status;
    };
    std::vector<TLinha> linhas;
    {
      QSqlQuery q = FConn->Exec(
          "select * from ("
          " SELECT movimento.COD, 0 ORIGEM, movimento.CODPEDIDOIFOOD, ifoodmovimento.COD CODMOVIFOOD,"
          "   ifoodmovimento.PLATAFORMA, ifoodmovimento.IDPEDIDO, ifoodmovimento.STATUS"
          " FROM ifoodmovimento inner join movimento on (ifoodmovimento.CODPEDIDO = movimento.CODPEDIDOIFOOD)"
          " WHERE (movimento.ABERTO='N') and ((movimento.TIPOATENDIMENTO='E') or (movimento.TIPOATENDIMENTO='A'))"
          " UNION ALL"
          " SELECT movimentoam.COD, 1 ORIGEM, movimentoam.CODPEDIDOIFOOD, ifoodmovimento.COD CODMOVIFOOD,"
          "   ifoodmovimento.PLATAFORMA, ifoodmovimento.IDPEDIDO, ifoodmovimento.STATUS"
          " FROM ifoodmovimento inner join movimentoam on (ifoodmovimento.CODPEDIDO = movimentoam.CODPEDIDOIFOOD)"
          " WHERE (movimentoam.ABERTO='N') and ((movimentoam.TIPOATENDIMENTO='E') or (movimentoam.TIPOATENDIMENTO='A'))"
          ") fechados order by CODMOVIFOOD, ORIGEM, COD");
      while (q.next())
        linhas.push_back({q.value(0).toInt(), q.value(1).toInt() == 1, q.value(2).toString(), q.value(3).toInt(),
                          q.value(4).toString(), q.value(5).toString(), q.value(6).toString()});
    }
    TArquivoPedidos arquivo(*FConn);
    std::set<int> vistos;
    bool mudou = false;
    for (const TLinha& l : linhas) {
      if (!vistos.insert(l.Cod).second) continue;  // one order met in both of the restaurant's tables
      PorPedido(l.CodPedido, l.Plataforma, [&] {
        mudou |= Finalizar(arquivo, l.CodMovimento, l.DoArquivoVorsel, l.CodPedido, l.Cod, l.Plataforma, l.IdPedido,
                           l.Status);
      });
    }
    // The details panel may show an order that has just left the list.
    if (mudou) FCtx.Notificador.LimparCampos();
  }

  // Reports the order finished (once: STATUS 'F' says it was) and moves it
  // into the archive. An archive copy that keeps failing is tried again at
  // most once every kEsperaArquivoSeg and logged at most once an hour. True
  // when the order was finished or archived now.
  bool Finalizar(TArquivoPedidos& arquivo, int codMovimento, bool doArquivoVorsel, const QString& codPedido, int cod,
                 const QString& plataforma, const QString& idPedido, const QString& status) {
    bool mudou = false;
    TKeyValueList& ls = FCtx.Estado.lsGeral;
    const QString chaveFinalizado = ChaveArquivoFinalizado(cod);
    // STATUS 'F' says the words were sent; a cancelled order keeps its STATUS,
    // so the pass also remembers it.
    if (status != "F" && !ls.Contains(chaveFinalizado)) {
      TPedidoAcao pedido;
      pedido.Plataforma = plataforma;
      pedido.CodPedido = codPedido;
      FCtx.Plataformas.Finalizar(pedido);
      ls.SetValue(chaveFinalizado, "S");

      // A cancelled order closed by the restaurant keeps its cancellation.
      FConn->Exec("update ifoodmovimento set STATUS='F' where COD=:cod and (STATUS is null or STATUS not in "
                  "('R','CANSOLICITADO','CANACEITO'));",
                  {{":cod", cod}});
      GravarLog(codPedido,
                "Monitor de Pedidos | Atualizando Status de pedido na IFoodMovimento para Finalizado no Integrador" +
                    QuebraLinha + "[SQL=update ifoodmovimento set STATUS='F' where COD=" + QString::number(cod) + ";]",
                "200", plataforma);
      // A row of the restaurant's archive has no live movimento row to mark.
      if (!doArquivoVorsel) {
        FConn->Exec("update movimento set STATUSIFOOD='F' where COD=:cod;", {{":cod", codMovimento}});
        GravarLog(codPedido,
                  "Monitor de Pedidos | Atualizando Status de pedido na Movimento para Finalizado no Vorsel " +
                      QuebraLinha + "[SQL=update movimento set STATUSIFOOD='F' where COD=" +
                      QString::number(codMovimento) + ";]",
                  "200", plataforma);
      }
      FCtx.Notificador.EditarPedidoList(cod);
      mudou = true;
    }

    const QString chaveProxima = ChaveArquivoProxima(cod);
    const QString chaveLog = ChaveArquivoLog(cod);
    const QDateTime agora = TClock::Now();
    const QDateTime proxima = QDateTime::fromString(ls.Value(chaveProxima), Qt::ISODateWithMs);
    // A clock set back never stretches the wait beyond one interval.
    if (proxima.isValid() && agora < proxima && agora.secsTo(proxima) <= kEsperaArquivoSeg) return mudou;

    TResultadoArquivo r;
    QString erro;
    try {
      r = arquivo.Arquivar(cod);
    } catch (const TError& e) {
      r.Situacao = TResultadoArquivo::Falhou;
      erro = e.Message();
    }
    if (r.Situacao == TResultadoArquivo::Falhou) {
      ls.SetValue(chaveProxima, agora.addSecs(kEsperaArquivoSeg).toString(Qt::ISODateWithMs));
      const QDateTime ultimoLog = QDateTime::fromString(ls.Value(chaveLog), Qt::ISODateWithMs);
      if (ultimoLog.isValid() && ultimoLog <= agora && ultimoLog.secsTo(agora) < kIntervaloLogPresoSeg) return mudou;
      ls.SetValue(chaveLog, agora.toString(Qt::ISODateWithMs));
      GravarLog(codPedido,
                erro.isEmpty() ? TextoFalhaArquivo("Monitor de Pedidos", cod, r, true)
                               : "Monitor de Pedidos | Erro ao arquivar o pedido COD=" + QString::number(cod) + ": " + erro,
                "0", plataforma);
      return mudou;
    }
    ls.Remove(chaveProxima);
    ls.Remove(chaveLog);
    ls.Remove(chaveFinalizado);
    if (r.Situacao != TResultadoArquivo::Arquivado) return mudou;
    static const QStringList textos{
        "Monitor de Pedidos | Transferido para tabela ifoodmovimentoAM e deletado da ifoodmovimento ",
        "Monitor de Pedidos | Transferido para tabela ifooddetmovimentoAM e deletado da ifooddetmovimento ",
        "Monitor de Pedidos | Transferido para tabela ifoodpagamentosAM e deletado da ifoodpagamentos "};
    for (int i = 0; i < textos.size(); ++i)
      GravarLog(codPedido, textos[i] + QuebraLinha + "[SQL=" + r.Exclusoes.value(i) + "]", "200", plataforma);

    // The acknowledgement some marketplaces are owed once the order is
    // actually copied (iFood).
    if (r.CabecalhoCopiado && !idPedido.isEmpty()) {
      try {
        TPedidoAcao pedido;
        pedido.Plataforma = plataforma;
        pedido.CodPedido = codPedido;
        pedido.IdPedido = idPedido;
        FCtx.Plataformas.ReconhecerPedido(pedido);
      } catch (...) {
        // The acknowledgement is a courtesy: its failure changes nothing here.
      }
    }
    return true;
  }

  TAppContext& FCtx;
  TDbConnectionPtr FConn;
};

}  // namespace

QString ChaveTentativasCancela(const QString& codPedido) { return "NUM-TENTATIVAS-CANCELA|" + codPedido; }
QString ChaveArquivoProxima(int cod) { return "monitor.arquivo.proxima." + QString::number(cod); }
QString ChaveArquivoLog(int cod) { return "monitor.arquivo.log." + QString::number(cod); }
QString ChaveArquivoFinalizado(int cod) { return "monitor.arquivo.finalizado." + QString::number(cod); }

void MonitorarStatusPedidos(TAppContext& ctx) {
  TInFlightGuard vez(ctx.Estado.EmAndamento, "MonitorarStatusPedidos");
  if (!vez.Owned()) return;
  TMonitor(ctx).Executar();
}

void IniciarMonitorarStatusPedidos(TAppContext& ctx) {
  if (ctx.Estado.EmAndamento.Busy("MonitorarStatusPedidos")) return;
  TBackground::Run("MonitorarStatusPedidos", [&ctx] { MonitorarStatusPedidos(ctx); });
}
