/*
 * Turns the typed order actions into each marketplace's declared words, and routes every entry
 * point to the marketplace registered under the upper-cased platform code. TPlatformBase reads
 * Acoes and sends words through the overridable Acao and Reconhecer. JulgarResposta and
 * RespostaNaForma classify HTTP replies. TPlatformRegistry keeps one shared marketplace per code
 * plus the registration order, and a code with no marketplace gets NaoSuportado, false, null or no
 * effect.
 */
#include "core/app/Platforms.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {
// A plain refusal: Ok false, StatusCode 0 and Desconhecido false, so RespostaNaForma never takes
// it for a marketplace's answer.
TResultadoAcao NaoSuportado(const QString& plataforma) {
  return {false, 0, "Plataforma " + plataforma + " não suporta esta operação"};
}
}  // namespace

// Defaults for a marketplace that overrides nothing; since the typed actions end in Acao, such a
// marketplace refuses every word it declares.
TResultadoAcao TPlatformBase::Acao(const QString& p, const QString&, const QString&) { return NaoSuportado(p); }
TResultadoAcao TPlatformBase::Reconhecer(const QString& p, const QString&, const QString&, const QString&) {
  return NaoSuportado(p);
}
TResultadoAcao TPlatformBase::Cancelar(const QString& p, const QString&, const QString&, const QString&,
                                       const QString&) {
  return NaoSuportado(p);
}

TResultadoAcao JulgarResposta(const THttpResponse& resposta, const TRespostaDocumentada& forma) {
  TResultadoAcao r;
  r.StatusCode = resposta.StatusCode;
  // Nothing usable came back, so the marketplace may have taken the word: it is marked
  // Desconhecido rather than refused.
  if (resposta.SemResposta()) {
    r.Desconhecido = true;
    r.Mensagem = resposta.DescricaoErro();
    return r;
  }
  // A JaFeito status counts like a success: an earlier try whose answer was lost already did the
  // work. For example, a repeat answered 409 is Ok when 409 is listed there.
  const bool jaFeito = forma.JaFeito.contains(resposta.StatusCode);
  if (!jaFeito && !forma.Sucesso.contains(resposta.StatusCode)) {
    r.Mensagem = resposta.DescricaoErro();
    return r;
  }
  // A body, where there is one, must be the marketplace's JSON: a page that a
  // proxy or a maintenance screen answered with says nothing about the word.
  const QByteArray tipo = resposta.HeaderValue("Content-Type").toLower();
  const QByteArray corpo = resposta.Body.trimmed();
  // An html Content-Type fails even with an empty body; otherwise an empty body passes and a
  // non-empty one must parse as JSON, so a plain-text 200 fails.
  bool naForma = !tipo.contains("html");
  if (naForma && !corpo.isEmpty()) {
    QJsonParseError erro{};
    QJsonDocument::fromJson(corpo, &erro);
    naForma = erro.error == QJsonParseError::NoError;
  }
  if (!naForma) {
    r.Mensagem = "Resposta fora do formato da plataforma: HTTP " + QString::number(resposta.StatusCode) + " " +
                 QString::fromUtf8(resposta.Body.left(500));
    return r;
  }
  r.Ok = true;
  r.Mensagem = resposta.Text();
  return r;
}

bool RespostaNaForma(const TResultadoAcao& r) {
  // Never sent or never answered (status 0, or Desconhecido) is not the marketplace's answer.
  if (r.Desconhecido || r.StatusCode == 0) return false;
  // Any status outside 2xx is the marketplace's own answer; a 2xx counts only when JulgarResposta
  // made it Ok, so a 200 HTML page gives false.
  return r.Ok || r.StatusCode < 200 || r.StatusCode >= 300;
}

TResultadoAcao TPlatformBase::EnviarPalavras(const TPedidoAcao& pedido, const QStringList& palavras) {
  // Starts Ok with status 0, so an empty list, or one whose words are all answered already,
  // returns Ok without a call.
  TResultadoAcao r{true, 0, {}};
  for (const QString& palavra : palavras) {
    // Answered words are skipped before the pace check, so a word answered earlier never costs a
    // turn.
    if (pedido.Respondidas && pedido.Respondidas->Respondida(pedido.Plataforma, pedido.CodPedido, palavra)) continue;
    if (pedido.Respondidas && !pedido.Respondidas->Vez(pedido.Plataforma, palavra)) {
      TResultadoAcao adiada{false, 0, "Aguardando a vez da chamada"};
      adiada.Adiada = true;
      return adiada;
    }
    r = Acao(pedido.Plataforma, palavra, pedido.CodPedido);
    // Only an Ok word is marked; any failure, Desconhecido included, returns at once, so that word
    // goes again on the next try.
    if (!r.Ok) return r;
    if (pedido.Respondidas) pedido.Respondidas->Marcar(pedido.Plataforma, pedido.CodPedido, palavra);
  }
  return r;
}

TResultadoAceitePlataforma TPlatformBase::Aceitar(const TPedidoAcao& pedido, bool automatico) {
  const TAcoesPlataforma a = Acoes(pedido.Plataforma);
  // These results are discarded; a failure here does not stop the confirmation.
  for (const QString& palavra : a.AntesDaConfirmacao) Acao(pedido.Plataforma, palavra, pedido.CodPedido);
  TResultadoAceitePlataforma r;
  r.Palavra = a.Confirmacao;
  r.Resposta = Confirmar(pedido);
  r.Confirmado = r.Resposta.Ok;
  // Follows only a taken confirmation and needs IdPedido; its result is not kept.
  if (r.Confirmado && !a.ReconhecerAposAceite.isEmpty() && !pedido.IdPedido.isEmpty())
    Acao(pedido.Plataforma, a.ReconhecerAposAceite, pedido.IdPedido);
  // On the operator's path the event is acknowledged with IdEvento whatever the confirmation's
  // result.
  if (!automatico && !a.EventoAceiteOperador.isEmpty())
    Reconhecer(pedido.Plataforma, pedido.IdEvento, pedido.CodPedido, a.EventoAceiteOperador);
  // A staged marketplace's order becomes 'A' through the stage pipeline once
  // the confirmation moved it to stage 5.
  r.MarcarAceito = r.Confirmado && (!a.AceiteNaEtapaConfirmada || (automatico && pedido.Etapa == 5));
  return r;
}

TResultadoAcao TPlatformBase::Confirmar(const TPedidoAcao& pedido) {
  const QString palavra = Acoes(pedido.Plataforma).Confirmacao;
  if (palavra.isEmpty()) return NaoSuportado(pedido.Plataforma);
  return Acao(pedido.Plataforma, palavra, pedido.CodPedido);
}

TResultadoAcao TPlatformBase::EmTransito(const TPedidoAcao& pedido) {
  const QStringList palavras = Acoes(pedido.Plataforma).Transito;
  // An empty Transito list is refused, unlike Finalizar, where an empty list is Ok.
  if (palavras.isEmpty()) return NaoSuportado(pedido.Plataforma);
  return EnviarPalavras(pedido, palavras);
}

TResultadoAcao TPlatformBase::Pronto(const TPedidoAcao& pedido) {
  const QStringList palavras = Acoes(pedido.Plataforma).Pronto;
  if (palavras.isEmpty()) return NaoSuportado(pedido.Plataforma);
  return EnviarPalavras(pedido, palavras);
}

TResultadoAcao TPlatformBase::Finalizar(const TPedidoAcao& pedido) {
  // A marketplace that is told nothing when the order closes is done at once.
  return EnviarPalavras(pedido, Acoes(pedido.Plataforma).Finalizado);
}

TResultadoAcao TPlatformBase::ReconhecerPedido(const TPedidoAcao& pedido) {
  const QString palavra = Acoes(pedido.Plataforma).ReconhecerAposArquivo;
  // Nothing to acknowledge (no word, or no IdPedido) counts as done, with status 0.
  if (palavra.isEmpty() || pedido.IdPedido.isEmpty()) return {true, 0, {}};
  return Acao(pedido.Plataforma, palavra, pedido.IdPedido);
}

void TPlatformRegistry::Registrar(const QString& plataforma, std::shared_ptr<IPlatformEntryPoints> marketplace) {
  // Codes are upper-cased, so lookups ignore case; registering a code again replaces its
  // marketplace but keeps its first place in FOrdem.
  const QString codigo = plataforma.toUpper();
  if (!FMarketplaces.count(codigo)) FOrdem.append(codigo);
  FMarketplaces[codigo] = std::move(marketplace);
}

IPlatformEntryPoints* TPlatformRegistry::Buscar(const QString& plataforma) const {
  auto it = FMarketplaces.find(plataforma.toUpper());
  return it == FMarketplaces.end() ? nullptr : it->second.get();
}

bool TPlatformRegistry::Suporta(const QString& plataforma) const {
  auto* m = Buscar(plataforma);
  return m && m->Suporta(plataforma);
}

void TPlatformRegistry::Token(const QString& plataforma) {
  if (auto* m = Buscar(plataforma)) m->Token(plataforma);
}

bool TPlatformRegistry::PodeIniciar(const QString& plataforma, bool token) const {
  auto* m = Buscar(plataforma);
  return m && m->PodeIniciar(plataforma, token);
}

void TPlatformRegistry::Polling(const QString& plataforma) {
  if (auto* m = Buscar(plataforma)) m->Polling(plataforma);
}

TResultadoAcao TPlatformRegistry::Acao(const QString& plataforma, const QString& acao, const QString& codPedido) {
  auto* m = Buscar(plataforma);
  return m ? m->Acao(plataforma, acao, codPedido) : NaoSuportado(plataforma);
}

TResultadoAcao TPlatformRegistry::AcaoManual(const QString& plataforma, const QString& palavra,
                                             const QString& codPedido) {
  const TAcoesPlataforma acoes = Acoes(plataforma);
  // The word must equal the sent half of one of the code's Logs.Palavras pairs, and the shown half
  // is ignored; with no declared words every hand-sent word is refused.
  for (const auto& [escolha, enviada] : acoes.Logs.Palavras)
    if (enviada == palavra) return Acao(plataforma, palavra, codPedido);
  return NaoSuportado(plataforma);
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

void TPlatformRegistry::EsquecerToken(const QString& plataforma) {
  if (auto* m = Buscar(plataforma)) m->EsquecerToken(plataforma);
}

TAcoesPlataforma TPlatformRegistry::Acoes(const QString& plataforma) const {
  // A declaration set through Declarar wins over the marketplace's own Acoes, even for a code that
  // has no marketplace.
  if (FDeclaracoes) return FDeclaracoes(plataforma);
  auto* m = Buscar(plataforma);
  return m ? m->Acoes(plataforma) : TAcoesPlataforma{};
}

TResultadoAceitePlataforma TPlatformRegistry::Aceitar(const TPedidoAcao& pedido, bool automatico) {
  auto* m = Buscar(pedido.Plataforma);
  if (m) return m->Aceitar(pedido, automatico);
  // Without a marketplace the result stays unconfirmed, with MarcarAceito false and Palavra empty.
  TResultadoAceitePlataforma r;
  r.Resposta = NaoSuportado(pedido.Plataforma);
  return r;
}

// A typed action of the order's marketplace; "not supported" without one.
TResultadoAcao TPlatformRegistry::Rotear(const TPedidoAcao& pedido,
                                         TResultadoAcao (IPlatformEntryPoints::*acao)(const TPedidoAcao&)) {
  auto* m = Buscar(pedido.Plataforma);
  return m ? (m->*acao)(pedido) : NaoSuportado(pedido.Plataforma);
}

TResultadoAcao TPlatformRegistry::Confirmar(const TPedidoAcao& pedido) {
  return Rotear(pedido, &IPlatformEntryPoints::Confirmar);
}

TResultadoAcao TPlatformRegistry::EmTransito(const TPedidoAcao& pedido) {
  return Rotear(pedido, &IPlatformEntryPoints::EmTransito);
}

TResultadoAcao TPlatformRegistry::Pronto(const TPedidoAcao& pedido) {
  return Rotear(pedido, &IPlatformEntryPoints::Pronto);
}

TResultadoAcao TPlatformRegistry::Finalizar(const TPedidoAcao& pedido) {
  return Rotear(pedido, &IPlatformEntryPoints::Finalizar);
}

TResultadoAcao TPlatformRegistry::ReconhecerPedido(const TPedidoAcao& pedido) {
  return Rotear(pedido, &IPlatformEntryPoints::ReconhecerPedido);
}

bool TPlatformRegistry::ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                                     const QString& jsonItens) {
  auto* m = Buscar(plataforma);
  return m && m->ImportarJson(plataforma, marcador, json, jsonItens);
}

TRetornosAcoes* TPlatformRegistry::RetornosAcoes(const QString& plataforma) {
  auto* m = Buscar(plataforma);
  return m ? m->RetornosAcoes(plataforma) : nullptr;
}

bool TPlatformRegistry::Conectado(const QString& plataforma) const {
  auto* m = Buscar(plataforma);
  return m && m->Conectado(plataforma);
}

void TPlatformRegistry::CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) {
  if (auto* m = Buscar(plataforma)) m->CarregarConfiguracao(plataforma, lida);
}

void TPlatformRegistry::CarregarConfiguracao(const TConfiguracaoLida& lida) {
  // Passes the upper-cased key as the code and visits in the map's sorted key order, not in
  // FOrdem's registration order.
  for (const auto& [codigo, m] : FMarketplaces) m->CarregarConfiguracao(codigo, lida);
}
