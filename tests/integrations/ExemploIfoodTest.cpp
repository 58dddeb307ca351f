// iFood's own published examples of an order's sections, imported as the
// marketplace sends them, and what is stored of them compared with what the
// examples mean.
//
// iFood publishes its order example section by section, not as one whole
// order. exemplos/ifood-order-sections.json keeps each section found in its
// public developer documentation as published, one member per section:
//   geral, customer  https://developer.ifood.com.br/pt-BR/docs/guides/modules/logistics/details
//                    (the order's general block and the customer block)
//   extraInfo, merchant
//                    https://developer.ifood.com.br/pt-BR/docs/guides/order/details
//                    (the general block there lists every orderType and
//                    orderTiming as alternatives; its concrete extraInfo is kept)
//   schedule         https://developer.ifood.com.br/pt-BR/docs/guides/modules/order/scheduled-orders
// The sections are laid over the small order of IfoodFixture.h, whose items,
// totals and payment stand for the sections not published in full.
#include "IfoodFixture.h"

#include <QFile>
#include <QJsonArray>

namespace {

QJsonObject Secoes() {
  QFile f(QStringLiteral(TREVALIN_SOURCE_DIR "/tests/integrations/exemplos/ifood-order-sections.json"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// A stored value as text: numbers with two decimals, times as
// "yyyy-MM-dd HH:mm:ss", NULL as "<null>".
QString Mostrar(const QVariant& v) {
  if (v.isNull()) return QStringLiteral("<null>");
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::number(v.toDouble(), 'f', 2);
    case QMetaType::QDateTime:
      return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    default:
      return v.toString();
  }
}

struct Esperado {
  const char* coluna;
  const char* valor;
  const char* porque;
};

class ExemploIfood : public IfoodTestBase {
protected:
  void SetUp() override {
    IfoodTestBase::SetUp();
    if (SemBanco()) return;
    secoes = Secoes();
    ASSERT_FALSE(secoes.isEmpty());
    id = secoes.value("geral").toObject().value("id").toString();
  }

  // The fixture's order with every published section in its place.
  QJsonObject Publicado() const {
    QJsonObject o = PedidoBase(id);
    const QJsonObject geral = secoes.value("geral").toObject();
    for (auto it = geral.begin(); it != geral.end(); ++it) o[it.key()] = it.value();
    for (const char* secao : {"extraInfo", "merchant", "customer"}) o[secao] = secoes.value(secao);
    return o;
  }

  // The published customer with the id the order API gives every customer,
  // the only member added to what was published.
  QJsonObject ComIdDoCliente() const {
    QJsonObject o = Publicado();
    QJsonObject cliente = o.value("customer").toObject();
    cliente["id"] = "cli-murilo";
    o["customer"] = cliente;
    return o;
  }

  TResultadoEntrada Importar(const QJsonObject& pedido) {
    return Ifood->GetPedidoIF30("TESTE", {}, QString::fromStdString(Texto(pedido)));
  }

  QString Cabecalho(const char* coluna) const {
    return Mostrar(TestEnv::Valor(QString("select `%1` from ifoodmovimento where CODPEDIDO=:c").arg(coluna),
                                  {{":c", id}}));
  }

  void Conferir(const std::vector<Esperado>& casos) const {
    for (const Esperado& e : casos)
      EXPECT_EQ(Cabecalho(e.coluna).toStdString(), std::string(e.valor)) << e.coluna << " (" << e.porque << ")";
  }

  QJsonObject secoes;
  QString id;
};

}  // namespace

// The published customer block names no customer id: the order is not
// written, and the operator is told once, naming it.
TEST_F(ExemploIfood, AsPublishedTheCustomerWithoutIdIsRefusedNamingTheOrder) {
  EXPECT_FALSE(Importar(Publicado()).Ok());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 0);
  const QStringList mensagens = Janela.Chamadas().filter("Mensagem(");
  ASSERT_EQ(mensagens.size(), 1) << Janela.Chamadas().join('\n').toStdString();
  EXPECT_TRUE(mensagens[0].contains("ID do cliente não localizado")) << mensagens[0].toStdString();
  EXPECT_TRUE(mensagens[0].contains(id)) << mensagens[0].toStdString();
}

TEST_F(ExemploIfood, StoresWhatThePublishedSectionsMean) {
  const TResultadoEntrada r = Importar(ComIdDoCliente());
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
  Conferir({
      {"PLATAFORMA", "IF", "the marketplace"},
      {"CODPEDIDOCURTO", "fc999", "displayId"},
      {"IDPEDIDO", "fc999", "a test import names its row by displayId"},
      {"STATUSIFOOD", "PLACED", "a new order"},
      {"DATAHORAPEDIDO", "2019-12-31 21:00:00", "createdAt 2020-01-01 00:00Z in the restaurant's -03:00, the day before"},
      {"ENTREGAR", "S", "orderType DELIVERY"},
      {"TIPOPEDIDO", "ENTREGA", "orderType DELIVERY"},
      {"TIPOATENDIMENTO", "E", "orderTiming IMMEDIATE"},
      {"DATAHORAENTREGA", "<null>", "an immediate order has no delivery time of its own"},
      {"CLIENTE", "Murilo Gontijo", "customer.name"},
      {"CODCLIIFOOD", "cli-murilo", "customer.id"},
      {"NDOC", "", "no documentNumber: empty text"},
      {"FONE", "08007053040", "phone.number, iFood's 0800 line, without its blanks"},
      {"IDPEDIDOTMP", "75159000", "phone.localizer, the code to give when calling the 0800 line"},
      {"OBS", "", "extraInfo is not read; no voucher of the restaurant, no pickup code"},
  });
  // The fixture's totals and payment go through unchanged.
  Conferir({{"VALOR", "45.00", "orderAmount, no benefits"}, {"VALORPAGO", "45.00", "orderAmount"}});
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "PREPAGO='S' and VALOR=45"), 1);
}

// Fetched from the marketplace after its creation event, as the polling does:
// the row is named by the event and dated by the event's creation time.
TEST_F(ExemploIfood, FetchedAfterItsEventTheOrderIsStoredAlike) {
  const QString criado = secoes.value("geral").toObject().value("createdAt").toString();
  Server->Responder("GET", "/order/v1.0/orders/" + id.toStdString(), {200, Texto(ComIdDoCliente())});
  const TResultadoEntrada r = Ifood->GetPedidoIF30(id, TEventoIF{"ev-1", id, "PLACED", criado});
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
  Conferir({
      {"IDPEDIDO", "ev-1", "the event that brought it"},
      {"CODPEDIDOCURTO", "fc999", "displayId"},
      {"DATAHORAPEDIDO", "2019-12-31 21:00:00", "the event's createdAt in the restaurant's -03:00"},
      {"FONE", "08007053040", "phone.number without its blanks"},
      {"IDPEDIDOTMP", "75159000", "phone.localizer"},
      {"TIPOATENDIMENTO", "E", "orderTiming IMMEDIATE"},
  });
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO=:c and PLATAFORMA='IF'", {{":c", id}}), 1);
}

// The published delivery window of a scheduled order: the order is kept as
// scheduled, due at the window's end in the restaurant's time.
TEST_F(ExemploIfood, PublishedScheduleMakesAScheduledOrderDueAtTheWindowsEnd) {
  QJsonObject pedido = ComIdDoCliente();
  pedido["orderTiming"] = "SCHEDULED";
  pedido["schedule"] = secoes.value("schedule");
  const TResultadoEntrada r = Importar(pedido);
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
  Conferir({
      {"TIPOATENDIMENTO", "A", "orderTiming SCHEDULED"},
      {"DATAHORAENTREGA", "2019-12-31 22:20:00", "deliveryDateTimeEnd 01:20Z in the restaurant's -03:00"},
      {"DATAHORAPEDIDO", "2019-12-31 21:00:00", "createdAt, unchanged by the schedule"},
  });
  EXPECT_TRUE(Janela.Chamadas().contains("AlertaAgendamentos(true)")) << Janela.Chamadas().join('\n').toStdString();
}
