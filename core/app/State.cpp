#include "core/app/State.h"

#include "core/infra/Installation.h"

namespace {

// Production or test value of a platform's installation key; the test key is
// the production key followed by "TESTE".
QString Inst(const QString& section, const QString& key, bool producao, const QString& defProd = {},
             const QString& defTeste = {}) {
  return producao ? Instalacao::Valor(section, key, defProd) : Instalacao::Valor(section, key + "TESTE", defTeste);
}

}  // namespace

void TPlatformSettings::ConfigurarDM() {
  const bool p = AmbProducaoDM;
  UrlBaseDM = Inst("DELIVERYMUCH", "URLBASE", p);
  UrlTokenDM = Inst("DELIVERYMUCH", "URLTOKEN", p);
  ClientIdDM = Inst("DELIVERYMUCH", "CLIENTID", p, "NGgN6MqeTEMdAXJlHuT1BnwT9LvBxdO7", "JTVVLxcI7HLoXYZAplhaFDjTkRaNXRfu");
  ClientPassDM = Inst("DELIVERYMUCH", "CLIENTSECRET", p);
}

void TPlatformSettings::ConfigurarIF() {
  VersaoApiIF = 3;
  UrlBaseIF = Inst("IFOOD", "URLBASE", AmbProducaoIF, "https://merchant-api.ifood.com.br");
  ClientIdIF = Inst("IFOOD", "CLIENTID", AmbProducaoIF);
  ClientSecretIF = Inst("IFOOD", "CLIENTSECRET", AmbProducaoIF);
}

void TPlatformSettings::ConfigurarAA() { UrlBaseAA = Instalacao::Valor("ANOTAAI", "URLBASE"); }

void TPlatformSettings::ConfigurarUE() {
  UrlBaseUE = {};
  UrlTokenUE = Inst("UBEREATS", "URLTOKEN", AmbProducaoUE);
}

void TPlatformSettings::ConfigurarMP() { UrlBaseMP = Instalacao::Valor("MEUPEDIDO", "URLBASE"); }

void TPlatformSettings::ConfigurarAD() { UrlBaseAD = Inst("AMODELIVERY", "URLBASE", AmbProducaoAD); }

void TPlatformSettings::ConfigurarDD() {
  UrlBaseDD = Instalacao::Valor("DELIVERYDIRETO", "URLBASE");
  ClientIdDD = Instalacao::Valor("DELIVERYDIRETO", "CLIENTID", "489cc81d-eed5-02fb-7b69-5eab7ddb174b");
  ClientSecretDD = Instalacao::Valor("DELIVERYDIRETO", "CLIENTSECRET");
}

void TPlatformSettings::ConfigurarAF() {
  UrlBaseAF = Inst("AIQFOME", "URLBASE", AmbProducaoAF);
  ClientSecretAF = Inst("AIQFOME", "CLIENTSECRET", AmbProducaoAF);
  ClientIdAF = Instalacao::Valor("AIQFOME", "CLIENTID", "quorna");
  UserAgentAF = Instalacao::Valor("AIQFOME", "USERAGENT");
}

void TPlatformSettings::ConfigurarAM() {
  UrlBaseAM = Instalacao::Valor("AMERICANASDELIVERY", "URLBASE");
  ClientIdAM = Instalacao::Valor("AMERICANASDELIVERY", "CLIENTID", "39");
  ClientSecretAM = Instalacao::Valor("AMERICANASDELIVERY", "CLIENTSECRET");
  IdLojaAM = Instalacao::Valor("AMERICANASDELIVERY", "IDLOJA", "2af9785d-066e-30df-07d7-3067fe692729");
}

void TPlatformSettings::ConfigurarVS() {
  UrlBaseVS = Instalacao::Valor("VORSELDELIVERY", "URLBASE");
  ClientIdVS = Instalacao::Valor("VORSELDELIVERY", "CLIENTID", "eN6J5iJBDHDqgsjmxAF4nAUE7SflJJBhviPt4WoLe79");
  ClientSecretVS = Instalacao::Valor("VORSELDELIVERY", "CLIENTSECRET");
}

void TPlatformSettings::ConfigurarDI() { UrlBaseDI = Instalacao::Valor("DELIVERYINBOX", "URLBASE"); }

void TPlatformSettings::ConfigurarMC() {
  UrlBaseMC = Instalacao::Valor("MISTERCHEFF", "URLBASE");
  ClientIdMC = Instalacao::Valor("MISTERCHEFF", "CLIENTID", "4f38f530-2f3c-04d4-3fc8-bc9e64ea90f7");
  ClientSecretMC = Instalacao::Valor("MISTERCHEFF", "CLIENTSECRET");
}

void TPlatformSettings::ConfigurarRP() {
  UrlBaseRP = Instalacao::Valor("RAPPI", "URLBASE");
  ClientIdRP = Instalacao::Valor("RAPPI", "CLIENTID", "5wHTC3xaxgP9x9YoCSgsQenGWWaYEDuh");
  ClientSecretRP = Instalacao::Valor("RAPPI", "CLIENTSECRET");
}

bool TInFlight::Claim(const QString& name) {
  QMutexLocker l(&FLock);
  if (FNames.contains(name)) return false;
  FNames.insert(name);
  return true;
}

void TInFlight::Release(const QString& name) {
  QMutexLocker l(&FLock);
  FNames.remove(name);
}

bool TInFlight::Busy(const QString& name) const {
  QMutexLocker l(&FLock);
  return FNames.contains(name);
}

namespace {
QString ChaveRetorno(const QString& acao, const QString& codPedido) { return acao.toLower() + "." + codPedido; }
}  // namespace

void TRetornosAcoes::Registrar(const QString& acao, const QString& codPedido, int status) {
  QMutexLocker l(&FLock);
  FValores.insert(ChaveRetorno(acao, codPedido), status);
}

void TRetornosAcoes::RegistrarSeAusente(const QString& acao, const QString& codPedido, int status) {
  QMutexLocker l(&FLock);
  const QString chave = ChaveRetorno(acao, codPedido);
  if (!FValores.contains(chave)) FValores.insert(chave, status);
}

int TRetornosAcoes::Valor(const QString& acao, const QString& codPedido) const {
  QMutexLocker l(&FLock);
  return FValores.value(ChaveRetorno(acao, codPedido), 0);
}

void TRetornosAcoes::Remover(const QString& acao, const QString& codPedido) {
  QMutexLocker l(&FLock);
  FValores.remove(ChaveRetorno(acao, codPedido));
}

bool TRetornosAcoes::Vazio() const {
  QMutexLocker l(&FLock);
  return FValores.isEmpty();
}

void TRetornosAcoes::Limpar() {
  QMutexLocker l(&FLock);
  FValores.clear();
}

QString TTextoProtegido::Valor() const {
  QMutexLocker l(&FLock);
  return FValor;
}

void TTextoProtegido::Definir(const QString& valor) {
  QMutexLocker l(&FLock);
  FValor = valor;
}

QString TTokenAcesso::Texto() const {
  QMutexLocker l(&FLock);
  return FTexto;
}

QDateTime TTokenAcesso::Expira() const {
  QMutexLocker l(&FLock);
  return FExpira;
}

void TTokenAcesso::Definir(const QString& texto, const QDateTime& expira) {
  QMutexLocker l(&FLock);
  FTexto = texto;
  FExpira = texto.isEmpty() ? QDateTime() : expira;
}

void TTokenAcesso::DefinirExpira(const QDateTime& expira) {
  QMutexLocker l(&FLock);
  FExpira = expira;
}

void TTokenAcesso::Limpar() {
  QMutexLocker l(&FLock);
  FTexto.clear();
  FExpira = {};
}

TMainState::TMainState() {
  // Until the start-up reads the configuration tables the platforms still
  // have their fixed addresses, so the state is never half-made.
  FConfig.ConfigurarDM();
  FConfig.ConfigurarIF();
  FConfig.ConfigurarAA();
  FConfig.ConfigurarUE();
  FConfig.ConfigurarMP();
  FConfig.ConfigurarAD();
  FConfig.ConfigurarDD();
  FConfig.ConfigurarAF();
  FConfig.ConfigurarAM();
  FConfig.ConfigurarVS();
  FConfig.ConfigurarDI();
  FConfig.ConfigurarMC();
  FConfig.ConfigurarRP();
  FUrlApiLiveUpdate = Instalacao::Valor("ATUALIZACAO", "URL");
}

TPlatformSettings TMainState::Config() const {
  QMutexLocker l(&FLock);
  return FConfig;
}

void TMainState::AlterarConfig(const std::function<void(TPlatformSettings&)>& change) {
  QMutexLocker l(&FLock);
  change(FConfig);
}

QString TMainState::UrlApiLiveUpdate() const {
  QMutexLocker l(&FLock);
  return FUrlApiLiveUpdate;
}
