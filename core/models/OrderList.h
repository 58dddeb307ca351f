#pragma once
// What the order list shows, without widgets: the cards of one service type
// read from the order store, the pictures of configplataformas, the card's
// label and amount texts.
#include "core/app/Platforms.h"
#include "core/orders/Valores.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <vector>

class TDbConnection;

// One card of the order list.
struct TCartaoPedido {
  int Cod = 0;                 // ifoodmovimento.COD (the card's tag)
  QString Cliente;
  QByteArray FotoStatus;       // picture blob, empty for none
  QByteArray FotoPlataforma;   // picture blob, empty for none
  QString Valor;               // amount as decimal text with '.'
  QString Plataforma;
  QString Rotulo;              // "#" + order code
  QString Status;              // the row's STATUS (empty for NULL)
};

// The picture blobs of configplataformas (COD=1), by column name.
class TFotosPlataformas {
public:
  static TFotosPlataformas Ler(TDbConnection& conn);
  QByteArray Foto(const QString& coluna) const { return FFotos.value(coluna.toUpper()); }
  QByteArray FotoStatus(const QString& status) const;
  QByteArray FotoPlataforma(const QString& plataforma, bool temIcone) const;

private:
  QHash<QString, QByteArray> FFotos;
};

// configplataformas column of a status picture: A APROVADO, P PENDENTE,
// R REJEITADO, C PROCESSO, T TRANSITO, V PRONTO, anything else PENDENTE.
QString ColunaFotoStatus(const QString& status);
// configplataformas column of a platform picture (IMAGEICON + code) for a
// code that declares one (TAcoesPlataforma::TemIcone); empty for any other.
QString ColunaFotoPlataforma(const QString& plataforma, bool temIcone);
// "#" + CODPEDIDO where the platform declares the full code
// (TAcoesPlataforma::RotuloPedidoCompleto), "#" +
// CODPEDIDOCURTO for the others.
QString RotuloPedido(bool codigoCompleto, const QString& codPedido, const QString& codPedidoCurto);

// The card's second line: rotulo + " - R$" + the amount ("#123 - R$1,234.50").
// An empty rotulo gives an empty text.
QString TextoCartao(const QString& rotulo, const QString& valor);

// Service type groups of the list: "E" deliveries, "A" scheduled, "CM"/"C" comandas.
// Title and filter word of a group ("PEDIDOS DE ENTREGA" / "ENTREGA"...); empty for others.
QString TituloFiltro(const QString& tipo);
QString PalavraFiltro(const QString& tipo);

// The cards of one service type, newest first: "E" and "A" every order of that
// type whose STATUS is not empty text (NULL included); "CM" and "C" the pending
// comanda group (CM, C, M). Any other type lists nothing. The label and the
// platform picture follow what each order's platform declares (declaracoes:
// its declaration by code, asked once per platform; none: the short code and
// no platform picture for every order).
std::vector<TCartaoPedido> ListaPedidos(TDbConnection& conn, const QString& tipoAtendimento,
                                        const TFotosPlataformas& fotos, const TDeclaracoesPlataformas& declaracoes);
std::vector<TCartaoPedido> ListaPedidos(TDbConnection& conn, const QString& tipoAtendimento,
                                        const TDeclaracoesPlataformas& declaracoes);
// One order's card (for a card added by an import or refreshed), or Cod 0.
TCartaoPedido CartaoPedido(TDbConnection& conn, int codMov, const TFotosPlataformas& fotos,
                           const TDeclaracoesPlataformas& declaracoes);
