/*
 * Implements the shared-state holders. Each holder guards all of its reads and writes with its own
 * mutex, so calls from different threads never interleave inside one holder. Keys made of two
 * parts are joined into one string before they reach a hash. The token's text and expiry always
 * change together under one lock.
 */
#include "core/app/State.h"

#include "core/infra/Installation.h"

// The test and the insert happen under one lock, so when two threads claim the same name only one
// of them gets true.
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
// Example: ("IN_TRANSIT", "123") gives "in_transit.123"; lower-casing makes an action word match
// whatever its case.
QString ChaveRetorno(const QString& acao, const QString& codPedido) { return acao.toLower() + "." + codPedido; }
}  // namespace

void TRetornosAcoes::Registrar(const QString& acao, const QString& codPedido, int status) {
  QMutexLocker l(&FLock);
  FValores.insert(ChaveRetorno(acao, codPedido), status);
}

// The check and the insert share one lock, so an answer another thread records between them is
// never overwritten.
void TRetornosAcoes::RegistrarSeAusente(const QString& acao, const QString& codPedido, int status) {
  QMutexLocker l(&FLock);
  const QString chave = ChaveRetorno(acao, codPedido);
  if (!FValores.contains(chave)) FValores.insert(chave, status);
}

int TRetornosAcoes::Valor(const QString& acao, const QString& codPedido) const {
  QMutexLocker l(&FLock);
  // An absent answer reads as 0, so a recorded status of 0 cannot be told apart from no answer.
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
  // An empty text never keeps an expiry, so a cleared token always reads with a null Expira.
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

// The address is read once, here; later reads return this copy under the lock.
TMainState::TMainState(TPalavrasPendentes& palavras) : Palavras(palavras) { FUrlApiLiveUpdate = Instalacao::Valor("ATUALIZACAO", "URL"); }

QString TMainState::UrlApiLiveUpdate() const {
  QMutexLocker l(&FLock);
  return FUrlApiLiveUpdate;
}

void TAceitesConfirmados::Guardar(const TAceite& aceite) {
  QMutexLocker l(&FLock);
  // Inserting replaces an earlier accept for the same platform and order.
  FAceites.insert(Chave(aceite.Plataforma, aceite.CodPedido), aceite);
}

bool TAceitesConfirmados::Contem(const QString& plataforma, const QString& codPedido) const {
  QMutexLocker l(&FLock);
  return FAceites.contains(Chave(plataforma, codPedido));
}

void TAceitesConfirmados::Remover(const QString& plataforma, const QString& codPedido) {
  QMutexLocker l(&FLock);
  FAceites.remove(Chave(plataforma, codPedido));
}

QList<TAceitesConfirmados::TAceite> TAceitesConfirmados::Lista() const {
  QMutexLocker l(&FLock);
  // A copy taken under the lock; later changes do not reach it.
  return FAceites.values();
}

bool TAceitesConfirmados::Vazio() const {
  QMutexLocker l(&FLock);
  return FAceites.isEmpty();
}
