#pragma once
// The program's shared state: every platform's addresses, credentials and
// store ids, the key/value lists, and the flags that coordinate the timers and
// the workers. One object, owned by the application object and handed to every part
// that needs it. Safe to use from any thread.
#include "core/infra/KeyValueList.h"

#include <QDateTime>
#include <QHash>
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

// Holds a claim for a scope: a name of a TInFlight set, or a marketplace's
// own flag (one run at a time of its poll or listing). Owned() is false when
// another run holds it; the claim is released when the scope ends.
class TInFlightGuard {
public:
  TInFlightGuard(TInFlight& set, QString name) : FSet(&set), FName(std::move(name)), FOwned(FSet->Claim(FName)) {}
  explicit TInFlightGuard(std::atomic_bool& flag) : FFlag(&flag) {
    bool livre = false;
    FOwned = FFlag->compare_exchange_strong(livre, true);
  }
  ~TInFlightGuard() {
    if (!FOwned) return;
    if (FSet) FSet->Release(FName);
    else FFlag->store(false);
  }
  TInFlightGuard(const TInFlightGuard&) = delete;
  TInFlightGuard& operator=(const TInFlightGuard&) = delete;
  bool Owned() const { return FOwned; }

private:
  TInFlight* FSet = nullptr;
  std::atomic_bool* FFlag = nullptr;
  QString FName;
  bool FOwned = false;
};

// The answers to a marketplace's progress actions: the HTTP status of the
// reply per action word and order, recorded when the reply arrives and taken
// by the status monitor on a later pass (no answer known: the monitor sends
// the action). Action words compare without regard to case.
class TRetornosAcoes {
public:
  explicit TRetornosAcoes(QString prefixo) : FPrefixo(std::move(prefixo)) {}
  // The answer's name in logs and memos ("dd.retorno.acoes.in_transit.123").
  QString Nome(const QString& acao, const QString& codPedido) const {
    return FPrefixo + acao.toLower() + "." + codPedido;
  }
  void Registrar(const QString& acao, const QString& codPedido, int status);
  // Records only when no answer is known yet.
  void RegistrarSeAusente(const QString& acao, const QString& codPedido, int status);
  // 0 when no answer is known.
  int Valor(const QString& acao, const QString& codPedido) const;
  void Remover(const QString& acao, const QString& codPedido);
  bool Vazio() const;
  void Limpar();

private:
  const QString FPrefixo;
  mutable QMutex FLock;
  QHash<QString, int> FValores;
};

// A text that workers and the UI thread read and replace at any time.
class TTextoProtegido {
public:
  QString Valor() const;
  void Definir(const QString& valor);
  void Limpar() { Definir(QString()); }
  bool Vazio() const { return Valor().isEmpty(); }

private:
  mutable QMutex FLock;
  QString FValor;
};

// A marketplace's access token and the moment it stops being valid (null:
// not known). Clearing the token clears its expiry.
class TTokenAcesso {
public:
  QString Texto() const;
  QDateTime Expira() const;
  bool Vazio() const { return Texto().isEmpty(); }
  // A token whose expiry is not known (it counts as expired where the
  // marketplace renews on expiry); an empty text clears the token.
  void Definir(const QString& texto) { Definir(texto, QDateTime()); }
  void Definir(const QString& texto, const QDateTime& expira);
  void DefinirExpira(const QDateTime& expira);
  void Limpar();

private:
  mutable QMutex FLock;
  QString FTexto;
  QDateTime FExpira;
};

// What each marketplace keeps for itself in the shared state.
class TMainState {
public:
  TMainState();

  // A copy of the settings, safe to keep in a worker.
  TPlatformSettings Config() const;
  void AlterarConfig(const std::function<void(TPlatformSettings&)>& change);

  const QString VersaoTrevalin = VersaoTrevalinAtual;
  QString UrlApiLiveUpdate() const;

  TKeyValueList lsGeral;
  TInFlight EmAndamento;

  std::atomic_bool BancoConectado{false};
  std::atomic_bool HabilitarAlarmePedido{false};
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
