/*
 * Gives marketplaces a default failure answer for actions they do not override, and routes each
 * entry-point call by platform code to the marketplace registered under it. Codes are upper-cased
 * both when registered and when looked up, so "if" and "IF" reach the same marketplace. For an
 * unknown code Token and Polling do nothing, Suporta and ImportarJson answer false, and the action
 * calls return the not-supported result.
 */
#include "core/Platforms.h"

namespace {
TResultadoAcao NaoSuportado(const QString& plataforma) {
  // Ok is false and the status is 0; the message names the code as the caller passed it.
  return {false, 0, "Plataforma " + plataforma + " não suporta esta operação"};
}
}  // namespace

TResultadoAcao TPlatformBase::Acao(const QString& p, const QString&, const QString&) { return NaoSuportado(p); }
TResultadoAcao TPlatformBase::Reconhecer(const QString& p, const QString&, const QString&, const QString&) {
  return NaoSuportado(p);
}
TResultadoAcao TPlatformBase::Cancelar(const QString& p, const QString&, const QString&, const QString&,
                                       const QString&) {
  return NaoSuportado(p);
}

void TPlatformRegistry::Registrar(const QString& plataforma, std::shared_ptr<IPlatformEntryPoints> marketplace) {
  // Registering a code again replaces the earlier marketplace; the map shares ownership of it.
  FMarketplaces[plataforma.toUpper()] = std::move(marketplace);
}

IPlatformEntryPoints* TPlatformRegistry::Buscar(const QString& plataforma) const {
  auto it = FMarketplaces.find(plataforma.toUpper());
  // The raw pointer is not an owner, so it stays usable only while the entry is not replaced.
  return it == FMarketplaces.end() ? nullptr : it->second.get();
}

bool TPlatformRegistry::Suporta(const QString& plataforma) const {
  auto* m = Buscar(plataforma);
  // The registry and the marketplace must both agree, so a marketplace registered under several
  // codes can still refuse one.
  return m && m->Suporta(plataforma);
}

void TPlatformRegistry::Token(const QString& plataforma) {
  if (auto* m = Buscar(plataforma)) m->Token(plataforma);
}

void TPlatformRegistry::Polling(const QString& plataforma) {
  if (auto* m = Buscar(plataforma)) m->Polling(plataforma);
}

TResultadoAcao TPlatformRegistry::Acao(const QString& plataforma, const QString& acao, const QString& codPedido) {
  auto* m = Buscar(plataforma);
  return m ? m->Acao(plataforma, acao, codPedido) : NaoSuportado(plataforma);
}

TResultadoAcao TPlatformRegistry::Reconhecer(const QString& plataforma, const QString& idEvento,
                                             const QString& codPedido, const QString& tipoEvento) {
  auto* m = Buscar(plataforma);
  return m ? m->Reconhecer(plataforma, idEvento, codPedido, tipoEvento) : NaoSuportado(plataforma);
}

TResultadoAcao TPlatformRegistry::Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                                           const QString& codigo, const QString& modo) {
  auto* m = Buscar(plataforma);
  return m ? m->Cancelar(plataforma, codPedido, motivo, codigo, modo) : NaoSuportado(plataforma);
}

bool TPlatformRegistry::ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                                     const QString& jsonItens) {
  auto* m = Buscar(plataforma);
  return m && m->ImportarJson(plataforma, marcador, json, jsonItens);
}
