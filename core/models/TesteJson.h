#pragma once
// The JSON test window's order-store side: the stored order JSON rows, the
// import each platform item or stored row leads to, and the clean-ups.
#include "core/app/Platforms.h"
#include "core/infra/Connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct TJsonGuardado {
  int Cod = 0;
  QString CodPedido;
  QDateTime DataHora;
  QString Plataforma;
};

// Which import, with which test marker, a choice leads to.
struct TImportacaoTeste {
  QString Plataforma;
  QString Marcador;
};

// A control of the window that a code declares: its object name and its
// text (a button's caption, a box's label).
struct TControleTesteJson {
  QString Nome, Texto;
};

// The window's choices as the platforms declare them
// (TAcoesPlataforma::TesteJson), read once.
class TEscolhasTesteJson {
public:
  // codigos: every declared code, in table order.
  TEscolhasTesteJson(const QStringList& codigos, const TDeclaracoesPlataformas& declaracoes);
  // The platform list of "Via Arquivo": each code's declared item, by its
  // declared place.
  QStringList Itens() const;
  // "Processar JSON" for an item of the list; none for an item that declares
  // no marker or an unknown item.
  std::optional<TImportacaoTeste> ImportacaoDoItem(const QString& item) const;
  // "Importar Pedido" for a stored row's platform; none for a code that
  // declares no row marker or an unknown code.
  std::optional<TImportacaoTeste> ImportacaoDaLinha(const QString& plataforma) const;
  // The window's own import button: the first code that declares its marker.
  std::optional<TImportacaoTeste> ImportacaoDoBotao() const;
  // Whether the code's import takes the order number box as its items text.
  bool ItensDoNumeroPedido(const QString& plataforma) const;
  // The order number box, as the first code whose import takes it names it;
  // none when no code does.
  std::optional<TControleTesteJson> CaixaNumeroPedido() const;
  // The window's own import button, as the code of ImportacaoDoBotao names it.
  std::optional<TControleTesteJson> BotaoProprio() const;

private:
  struct TCodigo {
    QString Codigo;
    TTesteJsonPlataforma Declarado;
  };
  std::vector<TCodigo> FCodigos;  // in list order
};

// Each runs on a connection from banco.
namespace TTesteJson {

// The most recent rows ListarJsons reads: the table keeps 30 days of replies.
constexpr int kJsonsListados = 500;
// The kJsonsListados newest rows of ifoodpedidosjson, newest first (without
// the JSON text).
std::vector<TJsonGuardado> ListarJsons(IConnectionFactory& banco);
QString LerJson(int cod, IConnectionFactory& banco);
// Deletes the order of that code and platform, live and archived, with its
// items and payments, in one transaction. False when there was none.
bool ApagarPedido(const QString& codPedido, const QString& plataforma, IConnectionFactory& banco);
// Empties the order tables and their archives (one transaction) and starts
// their numbering again; the JSON rows and the log rows stay.
void LimparPlataformas(IConnectionFactory& banco);

}  // namespace TTesteJson
