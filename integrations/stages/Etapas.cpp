#include "integrations/stages/Etapas.h"

#include "core/infra/Background.h"
#include "core/infra/SetupIni.h"
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/orders/EstadoPedido.h"
#include "core/orders/OrderStore.h"
#include "core/orders/PalavrasPendentes.h"

#include <QSqlQuery>
#include <vector>

namespace {

const QString kPasse = QStringLiteral("etapas.passe");
const QString kLog = QStringLiteral("Processar Etapas");
// The stage 3 text of an order stored whose check has not run yet.
const QString kArmazenou = QStringLiteral("Armazenou o pedido");

QString ChaveBaixar(const QString& plat, const QString& cod) { return "etapas.baixar." + plat + "." + cod; }
QString ChaveImportar(const QString& plat, const QString& cod) { return "etapas.importar." + plat + "." + cod; }
QString ChaveAceite(int codMov) { return "etapas.aceite." + QString::number(codMov); }

// Outcomes of an automatic acceptance in which the marketplace was asked to
// confirm the order: only these count as an attempt.
bool ConfirmacaoEnviada(TResultadoAceite r) {
  return r == TResultadoAceite::Aceito || r == TResultadoAceite::ConfirmadoSemStatus ||
         r == TResultadoAceite::NaoAceito || r == TResultadoAceite::AceitoAGravar;
}

// Runs tarefa on a worker under the claim chave, which the caller holds: the
// claim is released when the task ends, or at once when it cannot start.
void RodarComReserva(TInFlight& emAndamento, const QString& chave, const QString& nome, std::function<void()> tarefa) {
  TInFlight* reservas = &emAndamento;
  try {
    TBackground::Run(nome, [reservas, chave, tarefa = std::move(tarefa)] {
      struct TLiberar {
        TInFlight* Reservas;
        QString Nome;
        ~TLiberar() { Reservas->Release(Nome); }
      } liberar{reservas, chave};
      tarefa();
    });
  } catch (...) {
    emAndamento.Release(chave);
    throw;
  }
}

}  // namespace

TBuscaEtapas EtapasDoRegistro(TPlatformRegistry& registro) {
  return [&registro](const QString& plataforma) -> IEtapasPlataforma* {
    return dynamic_cast<IEtapasPlataforma*>(registro.Buscar(plataforma));
  };
}

bool AtualizarEtapa(TDbConnection& conn, const QString& codPedido, int etapa, const QString& msgEtapa,
                    const QString& json, const QString& plataforma, int somenteDaEtapa) {
  return TEstadoPedido::MudarEtapa(conn, codPedido, plataforma, etapa, msgEtapa, json, somenteDaEtapa);
}

void IncrementarTentativas(TDbConnection& conn, const QString& codPedido, const QString& plataforma) {
  TEstadoPedido::ContarTentativaAceite(conn, codPedido, plataforma);
}

void MarcarConfirmadoNaPlataforma(const QString& codPedido, const QString& plataforma, const QString& acao,
                                  IConnectionFactory& banco) {
  try {
    AtualizarEtapa(*banco.Conexao(), codPedido, TEtapa::Confirmado, "Confirmado na plataforma", "", plataforma);
  } catch (const std::exception& e) {
    GravarLogSeguro(codPedido, "Request de Ações | " + acao + " | erro ao gravar a etapa: " + e.what(), "", plataforma);
  }
}

TAnuncio AnuncioEtapa(const QString& titulo) {
  TAnuncio a;
  a.Titulo = titulo;
  a.Cartao = a.Aceitar = false;
  return a;
}

TProcessadorEtapas::TProcessadorEtapas(TAppContext& ctx, TBuscaEtapas etapas, TAceitarAuto aceitar)
    : FCtx(ctx), FEtapas(std::move(etapas)), FAceitar(std::move(aceitar)) {
  if (!FAceitar) {
    FAceitar = [this](int codMov) {
      TAceitePedido aceite(FCtx);  // no executor: runs on this task's thread
      TResultadoAceite resultado = TResultadoAceite::EmAndamento;
      aceite.AceitarPedido(codMov, true, [&resultado](TResultadoAceite r) { resultado = r; });
      return resultado;
    };
  }
}

int TProcessadorEtapas::RetomarAposInicio() {
  struct TMeio {
    int Cod = 0;
    QString CodPedido, Plataforma, Status, Msg;
    int Etapa = 0;
  };
  std::vector<TMeio> meio;
  auto conn = FCtx.Banco.Conexao();
  {
    QSqlQuery q = conn->Exec(
        "select COD, CODPEDIDO, PLATAFORMA, STATUS, ETAPA, MSGETAPA from ifoodmovimento "
        "where ETAPA in (1,2) or (ETAPA in (3,4,5) and STATUS='P') order by COD;");
    while (q.next())
      meio.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                      q.value(5).toString(), q.value(4).toInt()});
  }
  int encontrados = 0;
  bool passos = false;
  for (const TMeio& m : meio) {
    if (m.Etapa == TEtapa::Importado) {
      // Stage 3 with another text is a check that failed: the operator's.
      if (m.Msg != kArmazenou) continue;
      ++encontrados;
      GravarLogSeguro(m.CodPedido, kLog + " | Pedido armazenado sem validação ao reiniciar: validando agora", "",
                      m.Plataforma);
      IEtapasPlataforma* etapas = FEtapas ? FEtapas(m.Plataforma) : nullptr;
      try {
        const QString json =
            conn->Scalar("select JSONPEDIDO from ifoodmovimento where COD=:cod;", {{":cod", m.Cod}}).toString();
        if (!etapas || !etapas->Validar(m.Plataforma, m.CodPedido, m.Cod, json))
          GravarLogSeguro(m.CodPedido, kLog + " | Pedido armazenado sem validação: plataforma sem validação própria",
                          "", m.Plataforma);
      } catch (const std::exception& e) {
        GravarLogSeguro(m.CodPedido, kLog + " | Erro ao validar o pedido ao reiniciar: " + e.what(), "",
                        m.Plataforma);
      }
      passos = true;
      continue;
    }
    ++encontrados;
    passos = true;
    GravarLogSeguro(m.CodPedido,
                    kLog + " | Pedido na etapa " + QString::number(m.Etapa) + " ao reiniciar (STATUS " + m.Status +
                        "): segue pelas etapas",
                    "", m.Plataforma);
  }
  if (passos) FCtx.Trabalho.AtivarProcessarEtapas();
  return encontrados;
}

bool TProcessadorEtapas::ConduzAceite(int codMov) {
  if (!SetupIni::AceiteAutomatico()) return false;
  QSqlQuery q = FCtx.Banco.Conexao()->Exec(
      "select ETAPA, STATUS, NUMTENTATIVAS from ifoodmovimento where COD=:cod;", {{":cod", codMov}});
  return q.next() && q.value(0).toInt() == TEtapa::Validado && q.value(1).toString() == TStatusPedido::Pendente &&
         q.value(2).toInt() <= 4;
}

void TProcessadorEtapas::IniciarPasse() {
  if (FCtx.Estado.EmAndamento.Busy(kPasse)) return;
  TBackground::Run("ProcessarEtapas", [this] { ProcessarEtapas(); });
}

bool TProcessadorEtapas::ProcessarEtapas() {
  TInFlightGuard passe(FCtx.Estado.EmAndamento, kPasse);
  if (!passe.Owned()) return false;
  try {
    auto conn = FCtx.Banco.Conexao();
    // Only the rows that may need a step, and no JSON: idle rows cost nothing.
    std::vector<TLinha> linhas;
    {
      QSqlQuery q = conn->Exec("select m.COD, m.CODPEDIDO, m.PLATAFORMA, m.STATUS, m.ETAPA, m.NUMTENTATIVAS, " +
                               TEstadoPedido::ColunaSemAceiteAutomatico() +
                               " from ifoodmovimento m "
                               "where m.ETAPA in (1,2) or (m.ETAPA in (4,5) and m.STATUS='P') order by m.COD;");
      while (q.next())
        linhas.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                          q.value(4).toInt(), q.value(5).toInt(), q.value(6).toString() == "S"});
    }
    if (linhas.empty()) return true;
    const bool aceiteAuto = SetupIni::AceiteAutomatico();
    for (const TLinha& l : linhas) {
      try {
        ProcessarLinha(*conn, l, aceiteAuto);
      } catch (const std::exception& e) {
        // The server away or out of connections: one row per outage.
        if (RegistrarFalha(e))
          GravarLogSeguro(l.CodPedido, kLog + " | Erro (etapa " + QString::number(l.Etapa) + "): " + e.what(), "",
                          l.Plataforma);
      }
    }
  } catch (const std::exception& e) {
    if (RegistrarFalha(e)) GravarLogSeguro("", kLog + " | Erro: " + e.what(), "", "");
  }
  return true;
}

void TProcessadorEtapas::ProcessarLinha(TDbConnection& conn, const TLinha& l, bool aceiteAuto) {
  switch (l.Etapa) {
    case TEtapa::Placeholder:
      Baixar(l);
      return;
    case TEtapa::JsonGravado:
      Importar(conn, l);
      return;
    case TEtapa::Validado:
      if (l.Status != TStatusPedido::Pendente) return;
      if (l.SemAceiteAutomatico) return;  // the operator's to accept
      if (aceiteAuto && l.Tentativas <= 4) {
        AceitarAuto(l);
      } else if (l.Tentativas >= 5 && !FCtx.Pendentes.PedidosPendentesVisivel()) {
        FCtx.Pendentes.ListarPedidosPendentes(true);
      }
      return;
    case TEtapa::Confirmado:
      if (l.Status != TStatusPedido::Pendente) return;
      // Only over 'P': a cancellation that arrived meanwhile stays.
      if (TEstadoPedido::MudarStatusSe(conn, l.Cod, TStatusPedido::Aceito, {TStatusPedido::Pendente}))
        FCtx.Notificador.EditarPedidoList(l.Cod);
      return;
    default:
      return;
  }
}

void TProcessadorEtapas::Baixar(const TLinha& l) {
  IEtapasPlataforma* etapas = FEtapas ? FEtapas(l.Plataforma) : nullptr;
  if (!etapas) return;
  // Rows that carry their JSON from the listing: no download.
  if (!etapas->BaixaNaEtapa1(l.Plataforma)) return;
  const QString chave = ChaveBaixar(l.Plataforma, l.CodPedido);
  if (!FEsperaDownload.Liberado(chave)) return;
  if (!FCtx.Estado.EmAndamento.Claim(chave)) return;  // the previous download still runs
  const QString plat = l.Plataforma, cod = l.CodPedido;
  RodarComReserva(FCtx.Estado.EmAndamento, chave, "Baixar pedido " + plat, [this, etapas, chave, plat, cod] {
    bool ok = false;
    try {
      ok = etapas->Baixar(plat, cod);
    } catch (const std::exception& e) {
      if (RegistrarFalha(e)) GravarLogSeguro(cod, kLog + " | Erro no download: " + e.what(), "", plat);
    }
    if (ok) FEsperaDownload.Conseguiu(chave);
    else FEsperaDownload.Falhou(chave);
  });
}

void TProcessadorEtapas::Importar(TDbConnection& conn, const TLinha& l) {
  IEtapasPlataforma* etapas = FEtapas ? FEtapas(l.Plataforma) : nullptr;
  if (!etapas) return;
  const QString chave = ChaveImportar(l.Plataforma, l.CodPedido);
  if (!FEsperaPasso.Liberado(chave)) return;
  const QString json =
      conn.Scalar("select JSONPEDIDO from ifoodmovimento where COD=:cod;", {{":cod", l.Cod}}).toString();
  bool ok = false;
  try {
    ok = etapas->Importar(l.Plataforma, l.CodPedido, json);
  } catch (...) {
    FEsperaPasso.Falhou(chave);
    throw;
  }
  if (ok) FEsperaPasso.Conseguiu(chave);
  else FEsperaPasso.Falhou(chave);
}

void TProcessadorEtapas::AceitarAuto(const TLinha& l) {
  const QString chave = ChaveAceite(l.Cod);
  if (!FEsperaPasso.Liberado(chave)) return;
  // A try that failed or went unanswered waits its kept word's back-off,
  // from the failure on: five tries spread over minutes, not seconds.
  if (!FCtx.Estado.Palavras.Liberada(l.Cod, TPalavrasPendentes::kAceite)) return;
  if (!FCtx.Estado.EmAndamento.Claim(chave)) return;  // its acceptance still runs: neither sent nor counted
  FCtx.Notificador.PararSom();
  RodarComReserva(FCtx.Estado.EmAndamento, chave, "Aceite automatico", [this, chave, l] {
    try {
      const TResultadoAceite r = FAceitar(l.Cod);
      if (!ConfirmacaoEnviada(r)) {
        // Nothing was asked of the marketplace (order gone, already in the
        // restaurant system, another acceptance running): no attempt.
        if (r != TResultadoAceite::EmAndamento) FEsperaPasso.Falhou(chave);
        return;
      }
      FEsperaPasso.Conseguiu(chave);
      IncrementarTentativas(*FCtx.Banco.Conexao(), l.CodPedido, l.Plataforma);
      // The fifth attempt also leaves the order in the pending-orders window.
      if (l.Tentativas == 4 && r == TResultadoAceite::NaoAceito) FCtx.Pendentes.ListarPedidosPendentes(false);
    } catch (const std::exception& e) {
      // Not started (the database refused its first steps): tried again
      // after the wait of a failed try, not at every pass.
      FEsperaPasso.Falhou(chave);
      if (RegistrarFalha(e))
        GravarLogSeguro(l.CodPedido, kLog + " | Erro no aceite automático: " + e.what(), "", l.Plataforma);
    }
  });
}
