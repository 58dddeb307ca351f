#pragma once
// The program's shared state: every platform's addresses, credentials and
// store ids, the key/value lists, and the flags that coordinate the timers and
// the workers. One object, owned by the main window and handed to every part
// that needs it. Safe to use from any thread.
#include "core/KeyValueList.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>

inline const QString VersaoTrevalinAtual = QStringLiteral("20240306");

struct TPlatformSettings {
  // Delivery Much
  bool AmbProducaoDM = true;
  QString UrlBaseDM, UrlTokenDM, ClientIdDM, ClientPassDM, LoginDM, SenhaDM;
  int TimeOutDM = 10000;
  // iFood
  bool AmbProducaoIF = true;
  QString UrlBaseIF, ClientIdIF, ClientSecretIF, IdLojaIF, MotivoCancelamentoIF, CodigoCancelamentoIF;
  int VersaoApiIF = 3;
  // Anota AI
  QString UrlBaseAA;
  // Meu Pedido
  QString UrlBaseMP, EmailMP, SenhaMP;
  // AMO Delivery
  bool AmbProducaoAD = true;
  QString UrlBaseAD, IdLojaAD;
  // Delivery Direto (admin API and the legacy order service)
  QString UrlBaseDD, ClientIdDD, ClientSecretDD, IDLojaDD, EmailDD, SenhaDD;
  // Aiqfome
  bool AmbProducaoAF = true;
  QString UrlBaseAF, ClientIdAF, ClientSecretAF, UserAgentAF, EmailAF, SenhaAF;
  // Open Delivery marketplaces
  QString UrlBaseAM, ClientIdAM, ClientSecretAM, IdLojaAM;
  QString UrlBaseVS, ClientIdVS, ClientSecretVS, IdLojaVS;
  QString UrlBaseDI, ClientIdDI, ClientSecretDI, IdLojaDI;
  QString UrlBaseMC, ClientIdMC, ClientSecretMC, IdLojaMC;
  bool HabilitarChecagemComandaMC = false;
  QString UrlBaseRP, ClientIdRP, ClientSecretRP, IdLojaRP;
  // Uber Eats (settings window only)
  bool AmbProducaoUE = true;
  QString UrlBaseUE, UrlTokenUE;

  // Each fixes its platform's addresses and application credentials from the
  // production flag and the installation values.
  void ConfigurarDM();
  void ConfigurarIF();
  void ConfigurarAA();
  void ConfigurarUE();
  void ConfigurarMP();
  void ConfigurarAD();
  void ConfigurarDD();
  void ConfigurarAF();
  void ConfigurarAM();
  void ConfigurarVS();
  void ConfigurarDI();
  void ConfigurarMC();
  void ConfigurarRP();
};

// Claims of work in flight, by name ("IF.token", "AA.polling", ...). A tick
// that cannot claim a name skips that work.
class TInFlight {
public:
  bool Claim(const QString& name);
  void Release(const QString& name);
  bool Busy(const QString& name) const;

private:
  mutable QMutex FLock;
  QSet<QString> FNames;
};

// Releases a claim when the scope ends.
class TInFlightGuard {
public:
  TInFlightGuard(TInFlight& set, QString name) : FSet(set), FName(std::move(name)), FOwned(FSet.Claim(FName)) {}
  ~TInFlightGuard() {
    if (FOwned) FSet.Release(FName);
  }
  bool Owned() const { return FOwned; }

private:
  TInFlight& FSet;
  QString FName;
  bool FOwned;
};

class TMainState {
public:
  TMainState();

  // A copy of the settings, safe to keep in a worker.
  TPlatformSettings Config() const;
  void AlterarConfig(const std::function<void(TPlatformSettings&)>& change);

  const QString VersaoTrevalin = VersaoTrevalinAtual;
  QString UrlApiLiveUpdate() const;

  TKeyValueList lsToken;
  TKeyValueList lsGeral;
  TKeyValueList lsIF;
  TInFlight EmAndamento;

  std::atomic_bool BancoConectado{false};
  std::atomic_bool HabilitarAlarmePedido{false};
  std::atomic_bool ThreadPollingIF{false};
  std::atomic_bool ThreadChecarPedidosAA{false};
  // The last Anota AI listing was read (its connected picture).
  std::atomic_bool ConectadoAA{false};
  std::atomic_bool IFoodConnected{false};
  std::atomic_int GVersaoVorsel{0};
  std::atomic_int GVersaoMinimaVorsel{0};
  // True once the start-up's database steps have run; the timers that work on
  // the state wait for it.
  std::atomic_bool InicializacaoConcluida{false};

  // UI thread only.
  int CodMovPlataforma = 0;

private:
  mutable QMutex FLock;
  TPlatformSettings FConfig;
  QString FUrlApiLiveUpdate;
};
