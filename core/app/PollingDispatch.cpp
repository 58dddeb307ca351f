/*
 * Turns each timer tick into work: the token and polling ticks list the platforms that declare a
 * Setup.ini section, check each one's switch, and hand it to Iniciar, which takes a claim in the
 * shared state and starts the platform's call as a background task that releases the claim when it
 * ends. LogarFalha catches whatever a call or a tick throws and writes it to the log, so the loop
 * goes on with the other platforms. The monitor and update ticks run their callbacks directly on
 * the calling thread. The end callback from DefinirAoTerminar is copied when each call starts, so
 * it must be set before the ticks start the calls it should follow.
 */
#include "core/app/PollingDispatch.h"

#include "core/infra/Background.h"
#include "core/infra/Connection.h"
#include "core/infra/SetupIni.h"
#include "core/infra/Errors.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/app/WindowServices.h"
#include "core/app/Platforms.h"
#include "core/app/State.h"

#include <exception>

namespace {

// Logs the failure of one platform's call; never throws.
void LogarFalha(const QString& origem, const QString& plataforma, const std::function<void()>& trabalho) {
  // The specific error types are tried first so that their code or HTTP status goes into the log
  // row.
  try {
    trabalho();
  } catch (const TDatabaseError& e) {
    // The server away or out of connections: one row per outage.
    if (RegistrarFalha(e)) GravarLogSeguro("", "Erro (" + origem + "): " + e.Message(), e.Code(), plataforma);
  } catch (const THttpError& e) {
    GravarLogSeguro("", "Erro (" + origem + "): " + e.Message(), QString::number(e.Status()), plataforma);
  } catch (const std::exception& e) {
    GravarLogSeguro("", "Erro (" + origem + "): " + QString::fromUtf8(e.what()), "", plataforma);
  } catch (...) {
    GravarLogSeguro("", "Erro (" + origem + "): erro desconhecido", "", plataforma);
  }
}

}  // namespace

TPollingDispatch::TPollingDispatch(TMainState& estado, ILogSink& log, IPlatformEntryPoints& plataformas)
    : FEstado(estado), FLog(log), FPlataformas(plataformas) {}

std::vector<TPollingDispatch::TPlataformaTimer> TPollingDispatch::PlataformasDoTimer(bool token) const {
  std::vector<TPlataformaTimer> lista;
  for (const QString& codigo : FPlataformas.Codigos()) {
    const TAcoesPlataforma acoes = FPlataformas.Acoes(codigo);
    // A code with no Setup.ini section is never visited, and the token tick also skips codes
    // without a token step.
    if (acoes.SecaoSetup.isEmpty() || (token && !acoes.TemToken)) continue;
    lista.push_back({acoes.SecaoSetup, codigo});
  }
  return lista;
}

void TPollingDispatch::DefinirAoTerminar(QObject* contexto,
                                         std::function<void(const QString& plataforma, bool token)> fim) {
  FContextoFim = contexto;
  FAoTerminar = std::move(fim);
}

QString TPollingDispatch::Reserva(const QString& plataforma, bool token) {
  // For example, "IF" with token true gives "IF.token".
  return plataforma + (token ? ".token" : ".polling");
}

bool TPollingDispatch::AguardarChamadas(int msecs) { return TBackground::AguardarTodas(msecs); }

bool TPollingDispatch::Habilitada(const TPlataformaTimer& p) const {
  return SetupIni::Ligado(p.Secao, "HABILITAR" + p.Codigo);
}

void TPollingDispatch::Iniciar(const TPlataformaTimer& p, TTrabalho trabalho) {
  const bool token = trabalho == TTrabalho::Token;
  const QString origem = token ? "TimerTokensTimer" : "TimerChecarPedidosTimer";
  // Both checks come before the claim, so a platform that cannot run never holds it.
  if (!FPlataformas.Suporta(p.Codigo)) return;
  if (!FPlataformas.PodeIniciar(p.Codigo, token)) return;

  const QString claim = Reserva(p.Codigo, token);
  if (!FEstado.EmAndamento.Claim(claim)) return;  // the previous call still runs

  // The task copies these locals and never uses this, so it relies on the state and entry points
  // staying alive, not on the dispatcher.
  TMainState* estado = &FEstado;
  IPlatformEntryPoints* plataformas = &FPlataformas;
  const QString codigo = p.Codigo;
  std::function<void()> fim;
  // The end callback is attached only when both a context and a callback are set.
  if (FContextoFim && FAoTerminar) fim = [aoTerminar = FAoTerminar, codigo, token] { aoTerminar(codigo, token); };
  try {
    TBackground::Run(origem + " " + codigo, [=] {
      // The destructor releases the claim however the task's body returns.
      struct TLiberar {
        TMainState* Estado;
        QString Nome;
        ~TLiberar() { Estado->EmAndamento.Release(Nome); }
      } liberar{estado, claim};
      LogarFalha(origem, codigo, [&] {
        if (token) plataformas->Token(codigo);
        else plataformas->Polling(codigo);
      });
    }, FContextoFim.data(), fim);
  } catch (...) {
    // Run threw, so no task will release the claim: without this the platform would stay skipped
    // on every later tick.
    FEstado.EmAndamento.Release(claim);
    // Called inside the catch handler, the bare throw rethrows the exception being handled, so
    // LogarFalha sorts and logs it.
    LogarFalha(origem, codigo, [] { throw; });
  }
}

void TPollingDispatch::TimerTokensTimer() {
  try {
    if (!FEstado.BancoConectado) return;
    // The token tick clears the log memo before each pass.
    FLog.Limpar(TCanalMemo::MemoLogs);
    for (const auto& p : PlataformasDoTimer(true)) {
      try {
        if (Habilitada(p)) {
          Iniciar(p, TTrabalho::Token);
        } else if (FDesligada) {
          FDesligada(p.Codigo);
        }
      } catch (...) {
        LogarFalha("TimerTokensTimer", p.Codigo, [] { throw; });
      }
    }
  } catch (...) {
    // "QT" marks failures not tied to one platform.
    LogarFalha("TimerTokensTimer", "QT", [] { throw; });
  }
}

void TPollingDispatch::TimerChecarPedidosTimer() {
  try {
    if (!FEstado.BancoConectado) return;
    for (const auto& p : PlataformasDoTimer(false)) {
      try {
        if (Habilitada(p)) Iniciar(p, TTrabalho::Polling);
      } catch (...) {
        LogarFalha("TimerChecarPedidosTimer", p.Codigo, [] { throw; });
      }
    }
  } catch (...) {
    LogarFalha("TimerChecarPedidosTimer", "QT", [] { throw; });
  }
}

void TPollingDispatch::TimerMonitorStatusTimer() {
  // Runs synchronously; a throw is logged and goes no further.
  if (!FEstado.BancoConectado || !FMonitorar) return;
  LogarFalha("MonitorarStatusPedidos", "QT", FMonitorar);
}

void TPollingDispatch::TimerTarefasTimer() {
  if (!FEstado.BancoConectado || !FChecarAtualizacao) return;
  LogarFalha("ChecarAtualizacao", "QT", FChecarAtualizacao);
}
