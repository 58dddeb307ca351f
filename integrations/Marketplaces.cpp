#include "integrations/Marketplaces.h"

#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/amodelivery/AmoDelivery.h"
#include "integrations/aiqfome/Aiqfome.h"
#include "integrations/anotaai/AnotaAi.h"
#include "integrations/ifood/Ifood.h"
#include "integrations/opendelivery/OpenDelivery.h"
#include "integrations/meupedido/MeuPedido.h"
#include "integrations/pedidos10/Pedidos10.h"

#include <algorithm>
#include <map>

namespace {

using TCriar = std::shared_ptr<IPlatformEntryPoints> (*)(TAppContext&);
using TDeclarar = TAcoesPlataforma (*)(const QString&);

template <class TMarketplace>
std::shared_ptr<IPlatformEntryPoints> Criar(TAppContext& context) {
  return std::make_shared<TMarketplace>(context);
}

// Uber Eats' memos (its logs tab below).
constexpr TCanalMemo MemoLogUE{"MemoLogUE"};
constexpr TCanalMemo MemoJsonUE{"MemoJsonUE"};

// "UE" orders have no marketplace behind them: only their cancellation window
// is declared (its own reasons; the free text for "Outros" alone; nothing sent).
TAcoesPlataforma AcoesUberEats(const QString&) {
  TAcoesPlataforma a;
  a.Cancelamento.Lista = "MOTIVOS";
  for (const char* motivo : {"Falta itens", "Cozinha fechada", "Cliente ligou cancelando",
                             "Restaurante muito ocupado", "Não pode completar a nota do cliente", "Outros"})
    a.Cancelamento.Motivos.push_back({QString::fromUtf8(motivo), {}});
  a.Cancelamento.MotivoAoAbrir = TMotivoAoAbrir::Esconder;
  a.Cancelamento.RazoesComMotivo = {"Outros"};
  a.TemIcone = true;
  a.TesteJson.Item = "UBER EATS";  // listed, imports nothing
  a.TesteJson.Ordem = 50;
  a.Logs.Titulo = "Uber Eats";
  a.Logs.Ordem = 60;
  a.Logs.Pecas = {TPecaLogs::DeMemo(MemoLogUE), TPecaLogs::DeMemo(MemoJsonUE)};
  // Listed for the record; there is no marketplace to send them to.
  a.Logs.Palavras = {{"ACCEPT", "ACCEPT"}, {"STARTED", "STARTED"}, {"ARRIVING", "ARRIVING"},
                     {"DELIVERED", "DELIVERED"}, {"DENY", "DENY"}, {"CANCEL", "CANCEL"}};
  // Its settings page, though no timer calls it.
  a.Configuracao = {"Uber Eats", "tbUE", 6, {
      {.Nome = "edIdLojaUE", .Rotulo = "ID Loja", .Guarda = TGuardaCampoConfig::Configplataformas,
       .Chave = "IDLOJAUE"},
      TCampoConfig::Habilitar("UBEREATS", "UE")}};
  // Its row's button stays off: there is no order action to send.
  a.Logs.Acoes = {.Escolhas = "cbAcoesUE",
                  .Pedido = "edCodPedidoUE",
                  .Confirmar = {.Nome = "Button6", .Texto = "Confirmar Status",
                                .Dica = "Ações de pedido da Uber Eats não disponíveis.",
                                .Estado = TEstadoControleLogs::Desligado},
                  .Extras = {{.Nome = "Button7", .Texto = "Button7", .Estado = TEstadoControleLogs::Oculto}}};
  return a;
}

// Neemo has a picture and a logs tab, kept hidden and empty.
TAcoesPlataforma AcoesNeemo(const QString&) {
  TAcoesPlataforma a;
  a.TemIcone = true;
  a.Logs.Titulo = "Neemo";
  a.Logs.Ordem = 40;
  a.Logs.Oculta = true;
  return a;
}

// Codes that only have a picture in configplataformas.
TAcoesPlataforma AcoesSoIcone(const QString&) {
  TAcoesPlataforma a;
  a.TemIcone = true;
  return a;
}

// Every platform code the program knows, in the order the work timers visit
// them: the marketplace that serves it (codes with the same Criar share one
// object; none: nothing is registered) and what it declares (none: nothing
// beyond the defaults below).
struct TPlataformaConhecida {
  const char* Codigo;
  TCriar Criar;
  TDeclarar Acoes;
};
const TPlataformaConhecida kPlataformas[] = {
    {"IF", &Criar<TIfood>, &TIfood::AcoesDe},
    {"DD", &Criar<TDeliveryDireto>, &TDeliveryDireto::AcoesDe},
    {"AA", &Criar<TAnotaAi>, &TAnotaAi::AcoesDe},
    {"DM", &Criar<TDeliveryMuch>, &TDeliveryMuch::AcoesDe},
    {"MP", &Criar<TMeuPedido>, &TMeuPedido::AcoesDe},
    {"AD", &Criar<TAmoDelivery>, &TAmoDelivery::AcoesDe},
    {"AF", &Criar<TAiqfome>, &TAiqfome::AcoesDe},
    {"VS", &Criar<TOpenDelivery>, &TOpenDelivery::AcoesDe},
    {"DI", &Criar<TOpenDelivery>, &TOpenDelivery::AcoesDe},
    {"MC", &Criar<TOpenDelivery>, &TOpenDelivery::AcoesDe},
    {"AM", &Criar<TOpenDelivery>, &TOpenDelivery::AcoesDe},
    {"RP", &Criar<TOpenDelivery>, &TOpenDelivery::AcoesDe},
    {"P10", &Criar<TPedidos10>, &TPedidos10::AcoesDe},
    {"UE", nullptr, &AcoesUberEats},
    {"NE", nullptr, &AcoesNeemo},
    {"PZ", nullptr, &AcoesSoIcone},
};

}  // namespace

void RegistrarMarketplaces(TPlatformRegistry& registry, TAppContext& context) {
  std::map<TCriar, std::shared_ptr<IPlatformEntryPoints>> criados;
  for (const TPlataformaConhecida& p : kPlataformas) {
    if (!p.Criar) continue;
    auto& marketplace = criados[p.Criar];
    if (!marketplace) marketplace = p.Criar(context);
    registry.Registrar(p.Codigo, marketplace);
  }
  registry.Declarar(&AcoesDaPlataforma, PlataformasDeclaradas());
}

QStringList PlataformasDeclaradas() {
  QStringList codigos;
  for (const TPlataformaConhecida& p : kPlataformas) codigos << QLatin1String(p.Codigo);
  return codigos;
}

TAcoesPlataforma AcoesDaPlataforma(const QString& plataforma) {
  const QString codigo = plataforma.toUpper();
  TAcoesPlataforma a;
  for (const TPlataformaConhecida& p : kPlataformas) {
    if (codigo != QLatin1String(p.Codigo)) continue;
    if (p.Acoes) a = p.Acoes(plataforma);
    break;
  }
  // A code that declares no reasons of its own lists the Open Delivery ones
  // in the cancellation window (sending nothing unless its rule says so).
  if (a.Cancelamento.Lista.isEmpty()) {
    a.Cancelamento.Lista = "CANCELAMENTOOD";
    a.Cancelamento.Motivos = TOpenDelivery::MotivosCancelamento();
  }
  return a;
}

std::vector<TCanalMemo> CanaisMemo() {
  std::vector<TCanalMemo> canais(std::begin(CanaisMemoPrograma), std::end(CanaisMemoPrograma));
  auto incluir = [&canais](const std::optional<TCanalMemo>& canal) {
    if (canal && std::find(canais.begin(), canais.end(), *canal) == canais.end()) canais.push_back(*canal);
  };
  for (const QString& codigo : PlataformasDeclaradas()) {
    const TAcoesPlataforma a = AcoesDaPlataforma(codigo);
    for (const TPecaLogs& peca : a.Logs.Pecas) incluir(peca.Memo);
    incluir(a.Logs.Acoes.Confirmar.Memo);
    for (const TControleLogs& controle : a.Logs.Acoes.Extras) incluir(controle.Memo);
    if (a.RetornoPassos) incluir(a.RetornoPassos->CanalMemo);
  }
  return canais;
}
