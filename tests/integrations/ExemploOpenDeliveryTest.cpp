// The Open Delivery standard's own example order, imported as the marketplace
// sends it, and what is stored of it compared with what the example means.
//
// exemplos/opendelivery-order-details.json is the "order details" example as
// published by Abrasel (github.com/Abrasel-Nacional/opendelivery-api-schema-validator,
// src/app/modules/schema-validator/service/test/resource/order-details-test.json),
// built from the example values of the Open Delivery API reference. It is kept
// byte for byte; its placeholders ("string", zero quantities) are part of it.
#include "OpenDeliveryFixture.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QJsonArray>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Reads the example as raw text rather than parsed JSON, so the refusal test sends exactly the
// stored bytes; an unreadable file gives an empty string, which SetUp's ASSERT_FALSE stops on.
QString ExemploPublicado() {
  QFile f(QStringLiteral(TREVALIN_SOURCE_DIR "/tests/integrations/exemplos/opendelivery-order-details.json"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// A stored value as text: numbers with two decimals, times as ISO text,
// NULL as "<null>".
QString Mostrar(const QVariant& v) {
  // NULL is checked before the type, so a NULL column shows as "<null>" and stays distinct from a
  // column holding empty text.
  if (v.isNull()) return QStringLiteral("<null>");
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::number(v.toDouble(), 'f', 2);
    case QMetaType::QDateTime:
      // The ISO form joins date and time with 'T', which is the shape of the expected texts, e.g.
      // "2019-08-24T11:15:22".
      return v.toDateTime().toString(Qt::ISODate);
    default:
      return v.toString();
  }
}

struct Esperado {
  // Valor treats any text other than "cab" or "pag" as an item row; only "item1" selects the first
  // row, and anything else selects the second.
  const char* tabela;  // "cab", "item1", "item2" or "pag"
  const char* coluna;
  const char* valor;
  const char* porque;
};

class ExemploOpenDelivery : public OpenDeliveryTestBase {
protected:
  void SetUp() override {
    OpenDeliveryTestBase::SetUp();
    if (SemBanco()) return;
    // Before any import, the platform "VS" gets a token and the fake server answers the
    // acknowledgment POST with 202, so those calls find a reply.
    DarToken("VS");
    Server->Responder("POST", "/merchant/v3/events/acknowledgment", {202, ""});
    publicado = ExemploPublicado();
    ASSERT_FALSE(publicado.isEmpty());
    // The example's top-level "id" keys the header row inserted below and every query in Valor.
    id = QJsonDocument::fromJson(publicado.toUtf8()).object().value("id").toString();
    // Each test starts with a header row already present for this id, with STATUS 'X', event
    // 'ev-1', ETAPA 2 and no attempts. Detail and payment rows are found through this row's COD,
    // and the refusal test checks that its STATUS never becomes 'P'.
    TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, IDEVENTOPLATAFORMA, ETAPA, "
                 "NUMTENTATIVAS) values (:c, 'VS', 'X', 'ev-1', 2, 0)",
                 {{":c", id}});
  }

  // The example with its item and option asking for one each, the only
  // change from the published text.
  QString ComQuantidadeUm() const {
    // Qt JSON values are copies, so each edited level (option, options, item, items) is assigned
    // back to its parent in turn. Without that, the document would still hold the zero quantities.
    QJsonObject o = QJsonDocument::fromJson(publicado.toUtf8()).object();
    QJsonArray itens = o.value("items").toArray();
    QJsonObject item = itens.first().toObject();
    QJsonArray opcoes = item.value("options").toArray();
    QJsonObject opcao = opcoes.first().toObject();
    opcao["quantity"] = 1;
    opcoes[0] = opcao;
    item["options"] = opcoes;
    item["quantity"] = 1;
    itens[0] = item;
    o["items"] = itens;
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
  }

  // Every log INFO is joined with " / " and appended to failure messages, so the reason for a
  // refusal is shown.
  static std::string Logs() {
    return TestEnv::Valor("select group_concat(INFO separator ' / ') from ifoodlogs").toString().toStdString();
  }

  // The column name goes into the SQL between backticks, and the id is bound as :c. Item rows are
  // ordered by COD, so offset 0 is the item and offset 1 is its option, written after it.
  QString Valor(const Esperado& e) const {
    QString sql;
    if (QString(e.tabela) == "cab")
      sql = QString("select `%1` from ifoodmovimento where CODPEDIDO=:c").arg(e.coluna);
    else if (QString(e.tabela) == "pag")
      sql = QString("select p.`%1` from ifoodpagamentos p join ifoodmovimento m on m.COD = p.CODMOV "
                    "where m.CODPEDIDO=:c")
                .arg(e.coluna);
    else
      sql = QString("select d.`%1` from ifooddetmovimento d join ifoodmovimento m on m.COD = d.CODMOV "
                    "where m.CODPEDIDO=:c order by d.COD limit 1 offset %2")
                .arg(e.coluna)
                .arg(QString(e.tabela) == "item1" ? 0 : 1);
    return Mostrar(TestEnv::Valor(sql, {{":c", id}}));
  }

  QString publicado;
  QString id;
};

}  // namespace

// As published, its item asks for no unit: the order is refused whole, naming
// the item, and nothing of it is written.
TEST_F(ExemploOpenDelivery, AsPublishedItsZeroQuantityItemIsRefused) {
  // The zero-quantity item makes the whole import return false. The log line quotes quantity 0
  // together with the item's name, which is the placeholder "string".
  EXPECT_FALSE(OD->GetPedidoOD("VS", publicado));
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like '%quantidade 0 no item string%'"), 1) << Logs();
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 0);
  // 'P' is the status a stored new order takes, as the next test expects, so any other value means
  // the order was not accepted.
  EXPECT_NE(TestEnv::Valor("select STATUS from ifoodmovimento where CODPEDIDO=:c", {{":c", id}}).toString(), "P");
}

TEST_F(ExemploOpenDelivery, StoresWhatThePublishedExampleMeans) {
  ASSERT_TRUE(OD->GetPedidoOD("VS", ComQuantidadeUm())) << Logs();
  // Worked totals: VALOR 80.00 is items 40 plus the delivery fee 40; VALORPAGO 40.00 is those 80
  // less the 40 discount. The option row's 40.00 is item quantity 1 times unitPrice 40.
  const Esperado casos[] = {
      {"cab", "STATUS", "P", "a new order waits for the restaurant"},
      {"cab", "CODPEDIDOCURTO", "123e4567-e89b-12d3-a", "displayId, cut to the column's 20 characters"},
      {"cab", "CLIENTE", "string", "customer.name"},
      {"cab", "CODCLIIFOOD", "123e4567-e89b-12d3-a456-426614174000", "customer.id"},
      {"cab", "NDOC", "string", "customer.documentNumber"},
      {"cab", "OBS", "string", "extraInfo"},
      {"cab", "DATAHORAPEDIDO", "2019-08-24T11:15:22", "createdAt 14:15:22Z in the restaurant's -03:00"},
      {"cab", "DATAHORAENTREGA", "2019-08-24T11:15:22",
       "delivery.estimatedDeliveryDateTime 14:15:22Z in the restaurant's -03:00"},
      {"cab", "ENTREGAR", "S", "type DELIVERY"},
      {"cab", "TIPOPEDIDO", "ENTREGAR", "type DELIVERY"},
      {"cab", "TIPOATENDIMENTO", "E", "orderTiming INSTANT"},
      {"cab", "END", "Plaza Avenue", "deliveryAddress.street"},
      {"cab", "NUM", "100", "deliveryAddress.number"},
      {"cab", "BAIRRO", "Moema", "deliveryAddress.district"},
      {"cab", "CIDADE", "São Paulo", "deliveryAddress.city"},
      {"cab", "COMPL", "BL 02 AP 31", "deliveryAddress.complement"},
      {"cab", "REFERENCIA", "Yellow House", "deliveryAddress.reference"},
      {"cab", "CEP", "20111-000", "deliveryAddress.postalCode"},
      {"cab", "UF", "SP", "state in ISO 3166-2 form BR-SP"},
      {"cab", "PRODUTOS", "40.00", "total.itemsPrice"},
      {"cab", "SERVICO", "40.00", "the DELIVERY_FEE of otherFees"},
      {"cab", "DESCONTO", "40.00", "total.discount"},
      {"cab", "VALOR", "80.00", "items plus fees, before the discount"},
      {"cab", "VALORPAGO", "40.00", "total.orderAmount"},
      {"cab", "DDD", "<null>", "phone.number holds no digits: no phone"},
      {"cab", "FONE", "<null>", "phone.number holds no digits: no phone"},
      {"item1", "NOME", "string", "items[0].name"},
      {"item1", "QUANT", "1.00", "items[0].quantity"},
      {"item1", "CODCARDAPIO", "0", "externalCode \"string\" names no product code"},
      {"item1", "TIPO", "X", "so the row is marked as naming no product"},
      {"item1", "VALOR", "<null>", "an item of no product of the restaurant is priced by the operator"},
      {"item1", "OBS", "string", "items[0].specialInstructions"},
      {"item1", "IDITEMPLATAFORMA", "123e4567-e89b-12d3-a456-426614174000", "items[0].id"},
      {"item2", "NOME", "string", "the option's name"},
      {"item2", "QUANT", "1.00", "the option's quantity"},
      {"item2", "TIPO", "X", "no product either: a row of its own"},
      {"item2", "VALOR", "40.00", "the item's quantity times the option's unitPrice"},
      {"pag", "PREPAGO", "S", "its only method is of type PREPAID"},
      {"pag", "VALOR", "40.00", "total.orderAmount"},
      {"pag", "NOME", "STRING", "methodInfo"},
      {"pag", "TROCO", "0.00", "changeFor 0 asks no change"},
      {"pag", "PLATAFORMA", "VS", "the marketplace"},
  };
  // The checks use EXPECT, so every mismatched column is reported in one run, each with its table,
  // column and reason.
  for (const Esperado& e : casos)
    EXPECT_EQ(Valor(e).toStdString(), std::string(e.valor)) << e.tabela << "." << e.coluna << " (" << e.porque << ")";
  // The option is stored as a detail row of its own, so one item gives two rows; the single
  // payment method gives one payment row.
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
}
