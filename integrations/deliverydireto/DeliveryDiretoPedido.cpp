// Delivery Direto order import (stage 2 -> 3/4/5) and the legacy order import.
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "core/orders/VerificacaoPedido.h"

#include "core/orders/Acceptance.h"
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/EstadoPedido.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/LeituraPedido.h"
#include "integrations/Plataformas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <map>

using LeituraPedido::Exigir;
using LeituraPedido::Membro;
using LeituraPedido::Tem;

namespace {

const QString DD = TPlataforma::DeliveryDireto;

// The new order's card alone (no acceptance, sound or balloon): shown as soon
// as the order is stored, before its checks decide the rest.
TAnuncio SoCartao(const QString& tipoAtendimento) {
  TAnuncio a;
  a.Titulo = DD;
  a.TipoAtendimento = tipoAtendimento;
  a.Aceitar = a.Som = a.Balao = false;
  return a;
}

double Numero(const QJsonValue& v) {
  if (v.isDouble()) return v.toDouble();
  if (v.isBool()) return v.toBool() ? 1 : 0;
  return TVerificacaoPedido::LerValor(v, QStringLiteral("valor"));
}

// A cell of the legacy service's tables read as an amount (a boolean reads 0).
double NumeroTabela(const TJsonTable& t, int linha, const QString& coluna) {
  const QJsonValue v = t.Valor(linha, coluna);
  return v.isBool() ? 0.0 : TVerificacaoPedido::LerValor(v, coluna);
}

bool Verdadeiro(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  if (v.isString()) return v.toString().trimmed().compare("true", Qt::CaseInsensitive) == 0;
  return Numero(v) != 0;
}

// An item or reward code as the product lookups need it: a whole number.
int CodigoInteiro(const QString& codigo) {
  bool ok = false;
  const int n = codigo.trimmed().toInt(&ok);
  if (!ok) throw TError(QString::fromUtf8("Código de produto não numérico: ") + codigo);
  return n;
}

QString Codigo(const QJsonValue& v) {
  const QString t = TextoJson(v).trimmed();
  return t.isEmpty() ? QString("0") : t;
}

// The date and time as written in the platform's ISO text.
QDateTime DataHora(const QString& texto) {
  const QDateTime dt = QDateTime::fromString(texto.trimmed().left(19), "yyyy-MM-ddTHH:mm:ss");
  if (!dt.isValid()) throw TError(QString::fromUtf8("Data inválida no pedido: ") + texto);
  return dt;
}

// "(11) 98765-4321" gives 11 and 98765-4321: the digits alone, the area code
// first, a hyphen before the last four digits of the number.
void TelefoneDD(const QString& telefone, QString& ddd, QString& fone) {
  const QString digitos = SomenteNumeros(telefone);
  ddd = digitos.left(2);
  const QString numero = digitos.mid(2, 9);
  fone = numero.size() > 4 ? numero.left(numero.size() - 4) + "-" + numero.right(4) : numero;
}

}  // namespace

// ---------------------------------------------------------------------------
// Small routines

QString ExtrairDataAgendamento(const QString& texto) {
  QString data, hora;
  int p = texto.indexOf("Entrega agendada para ");
  if (p >= 0) {
    data = texto.mid(p + 22, 10);
    hora = texto.mid(p + 36, 5);
  } else if ((p = texto.indexOf("Retirada agendada para ")) >= 0) {
    data = texto.mid(p + 23, 10);
    hora = texto.mid(p + 37, 5);
  }
  return data.trimmed() + " " + hora.trimmed();
}

QString FormatarTelefone(const QString& fone) {
  const QString t = RemoverCaracteresEspeciais(fone);
  if (t.size() != 9) return "INVALIDO";
  return t.left(5) + "-" + t.mid(5, 4);
}

// ---------------------------------------------------------------------------
// Import

void TDeliveryDireto::RegistrarFalhaImportacao(const QString& codPedido, const QString& motivo) {
  bool logar = false;
  {
    QMutexLocker l(&FLock);
    const QString chave = codPedido + '\n' + motivo;
    logar = !FFalhasLogadas.contains(chave);
    if (logar) FFalhasLogadas.insert(chave);
  }
  if (logar) GravarLogSeguro(codPedido, "Erro (ProcessaPedidoDD): " + motivo, "", DD);
  if (codPedido.isEmpty()) return;
  try {
    // The placeholder stays at stage 2 and shows why.
    AtualizarEtapa(*FContext.Banco.Conexao(), codPedido, TEtapa::JsonGravado, "Erro ao importar: " + motivo, "", DD,
                   TEtapa::JsonGravado);
  } catch (const std::exception&) {
  }
}

namespace {

// The order's own columns and its customer.
QVariantMap ColunasClienteDD(const QJsonObject& o, const QString& id) {
  QVariantMap h;
  h["CODPEDIDOCURTO"] = id;
  h["STATUS"] = TStatusPedido::Pendente;
  if (Tem(o, "customer.firstName"))
    h["CLIENTE"] =
        NomeCliente(TextoJson(Membro(o, "customer.firstName")) + " " + TextoJson(Exigir(o, "customer.lastName")));
  if (Tem(o, "customer.telephone")) {
    QString ddd, fone;
    TelefoneDD(TextoJson(Membro(o, "customer.telephone")), ddd, fone);
    h["DDD"] = ddd;
    h["FONE"] = fone;
  }
  if (Tem(o, "customer.id")) h["CODCLIIFOOD"] = TextoJson(Membro(o, "customer.id"));
  if (Tem(o, "notes")) h["OBS"] = TextoJson(Membro(o, "notes"));
  h["DATAHORAPEDIDO"] = DataHora(TextoJson(Exigir(o, "created")));
  if (Tem(o, "registeredDocument")) h["NDOC"] = TextoJson(Membro(o, "registeredDocument"));
  return h;
}

// Delivery or takeout, due an hour from now.
QVariantMap ColunasAtendimentoDD(const QJsonObject& o) {
  QVariantMap h;
  const QString tipo = TextoJson(Exigir(o, "type"));
  if (tipo == "DELIVERY" || tipo == "TAKEOUT") {
    const bool entrega = tipo == "DELIVERY";
    h["ENTREGAR"] = entrega ? "S" : "N";
    h["TIPOPEDIDO"] = entrega ? TTipoPedido::Entregar : TTipoPedido::Retirar;
    h["TIPOATENDIMENTO"] = TTipoAtendimento::Imediato;
    h["DATAHORAENTREGA"] = TClock::Now().addSecs(60 * 60);
  }
  return h;
}

QVariantMap ColunasEnderecoDD(const QJsonObject& o) {
  QVariantMap h;
  const QList<std::pair<const char*, const char*>> endereco{
      {"street", "END"},     {"number", "NUM"},      {"neighborhood", "BAIRRO"}, {"city", "CIDADE"},
      {"reference_point", "REFERENCIA"}, {"complement", "COMPL"}, {"zipcode", "CEP"}, {"lat", "LATITUDE"},
      {"lng", "LONGITUDE"}};
  for (const auto& [campo, coluna] : endereco)
    if (Tem(o, QString("address.") + campo)) h[coluna] = TextoJson(Membro(o, QString("address.") + campo));
  if (Tem(o, "address.state")) h["UF"] = SiglaEstado(TextoJson(Membro(o, "address.state")));
  return h;
}

struct TTotaisDD {
  QVariantMap Colunas;
  double Total = 0;      // cents
  double TrocoPara = 0;  // the amount the customer pays with, cents (0: no change asked for)
};

// Fees, products, discount, value, amount paid and change (sent in cents).
TTotaisDD TotaisDD(const QJsonObject& o) {
  TTotaisDD t;
  QVariantMap& h = t.Colunas;
  if (Tem(o, "total.serviceFee.value")) {
    const double entrega = Numero(Exigir(o, "total.deliveryFee.value"));
    h["SERVICO"] = (Numero(Membro(o, "total.serviceFee.value")) + entrega) / 100;
    h["TAXAS"] = entrega / 100;
  } else if (Tem(o, "total.deliveryFee.value")) {
    h["SERVICO"] = Numero(Membro(o, "total.deliveryFee.value")) / 100;
  }
  if (Tem(o, "total.subtotal.value")) h["PRODUTOS"] = Numero(Membro(o, "total.subtotal.value")) / 100;
  if (Tem(o, "total.discount.value")) h["DESCONTO"] = Numero(Membro(o, "total.discount.value")) / 100;
  const bool temTroco = Tem(o, "total.requiredChange") && !TextoJson(Membro(o, "total.requiredChange.value")).isEmpty();
  t.TrocoPara = temTroco ? Numero(Membro(o, "total.requiredChange.value")) : 0.0;
  t.Total = Numero(Exigir(o, "total.total.value"));
  h["VALOR"] = t.Total / 100;
  h["VALORPAGO"] = t.TrocoPara > 0 ? t.TrocoPara / 100 : t.Total / 100;
  if (temTroco && t.TrocoPara > 0) h["TROCO"] = (t.TrocoPara - t.Total) / 100;
  return t;
}

// The product codes the order names: items, their options and the reward.
QStringList CodigosPedidoDD(const QJsonObject& o) {
  QStringList codigos;
  for (const QJsonValue& vi : Membro(o, "items").toArray()) {
    const QJsonObject item = vi.toObject();
    codigos << Codigo(item.value("customCode"));
    for (const QJsonValue& vg : item.value("properties").toArray())
      for (const QJsonValue& vo : vg.toObject().value("options").toArray())
        codigos << Codigo(vo.toObject().value("customCode"));
  }
  if (Tem(o, "loyaltyprogramReward.benefitValue")) codigos << Codigo(Membro(o, "loyaltyprogramReward.customCode"));
  return codigos;
}

// PRODMODO of a code; a code that is not a whole number stops the import.
QString ModoDD(const LeituraPedido::TProdutosPedido& produtos, const QString& codigo) {
  CodigoInteiro(codigo);
  return produtos.ProdModoInteiro(codigo);
}

TOrderItem LinhaItemDD(const QJsonObject& item, const LeituraPedido::TProdutosPedido& produtos,
                       const QString& prodModo, double quant) {
  const QString codigo = Codigo(item.value("customCode"));
  TOrderItem linha;
  QVariantMap& c = linha.Campos;
  c["NOME"] = TextoJson(item.value("name"));
  c["QUANT"] = quant;
  c["CODCARDAPIO"] = codigo;
  c["OBS"] = TextoJson(item.value("comments"));
  c["TIPO"] = produtos.TipoProduto(codigo);
  c["PLATAFORMA"] = DD;
  c["IDITEMPLATAFORMA"] = TextoJson(item.value("id"));
  LeituraPedido::ColunasModoProduto(c, prodModo, [&] {
    return FormatarValor(TVerificacaoPedido::ValorLinha(quant, Numero(Membro(item, "price.value"))) / 100);
  });
  return linha;
}

// One option's row, priced by the item's quantity.
TOrderItem LinhaOpcaoDD(const QJsonObject& op, const LeituraPedido::TProdutosPedido& produtos, double quantItem) {
  const QString codTexto = TextoJson(Exigir(op, "customCode")).trimmed();
  const QString codOp = codTexto.isEmpty() ? QString("0") : codTexto;
  const double preco = Numero(Exigir(op, "price.value"));
  const double quantOp = TVerificacaoPedido::LerQuantidade(Exigir(op, "amount"), "amount");
  TOrderItem ol;
  QVariantMap& oc = ol.Campos;
  oc["NOME"] = TextoJson(op.value("name"));
  oc["VALOR"] = FormatarValor(TVerificacaoPedido::ValorLinha(quantItem, preco) / 100);
  oc["QUANT"] = quantOp;
  oc["CODCARDAPIO"] = codOp;
  oc["TIPO"] = produtos.TipoProduto(codOp);
  oc["PLATAFORMA"] = DD;
  oc["IDITEMPLATAFORMA"] = TextoJson(Exigir(op, "id"));
  return ol;
}

// Items and their options: a product option is a row of its own that the
// next flavours and additionals hang under.
std::vector<TOrderItem> ItensDD(const QJsonObject& o, const LeituraPedido::TProdutosPedido& produtos) {
  std::vector<TOrderItem> itens;
  for (const QJsonValue& vi : Membro(o, "items").toArray()) {
    const QJsonObject item = vi.toObject();
    const QString prodModo = ModoDD(produtos, Codigo(item.value("customCode")));
    const double quant = std::trunc(TVerificacaoPedido::LerQuantidade(item.value("amount"), "amount"));
    itens.push_back(LinhaItemDD(item, produtos, prodModo, quant));
    size_t pai = itens.size() - 1;
    for (const QJsonValue& vg : item.value("properties").toArray()) {
      for (const QJsonValue& vo : vg.toObject().value("options").toArray()) {
        const QJsonObject op = vo.toObject();
        if (!op.contains("name")) continue;
        TOrderItem ol = LinhaOpcaoDD(op, produtos, quant);
        // The parent link follows the option's own code (an empty one finds no product).
        const QString tipoPai = TextoJson(op.value("customCode")).trimmed().isEmpty()
                                    ? TTipoItem::SemProduto
                                    : ol.Campos.value("TIPO").toString();
        if (tipoPai == TTipoItem::Produto) {
          if (prodModo == "S") ol.Campos["CALCPRECOPROD"] = "S";
          itens.push_back(ol);
          pai = itens.size() - 1;
        } else if (tipoPai == TTipoItem::Complemento || tipoPai == TTipoItem::Adicional) {
          itens[pai].Filhos.push_back(ol);
        } else {
          itens.push_back(ol);
        }
      }
    }
  }
  return itens;
}

// The loyalty reward's row, free, when the order brings one.
std::vector<TOrderItem> RecompensaDD(const QJsonObject& o, const LeituraPedido::TProdutosPedido& produtos) {
  if (!Tem(o, "loyaltyprogramReward.benefitValue")) return {};
  const QString codigo = Codigo(Membro(o, "loyaltyprogramReward.customCode"));
  TOrderItem r;
  r.Campos = {{"NOME", TextoJson(Membro(o, "loyaltyprogramReward.benefitValue"))},
              {"VALOR", 0},
              {"QUANT", 1},
              {"CODCARDAPIO", codigo},
              {"TIPO", produtos.TipoProduto(codigo)},
              {"PRODMODO", ModoDD(produtos, codigo)},
              {"PLATAFORMA", DD},
              {"IDITEMPLATAFORMA", TextoJson(Exigir(o, "loyaltyprogramReward.loyaltyprogramId"))}};
  return {r};
}

// The payment row: the method's name, or for an online payment its card brand.
QVariantMap PagamentoDD(TDbConnection& conn, const QJsonObject& o, const TTotaisDD& t) {
  QString palavra;
  const QString nome = TextoJson(Membro(o, "paymentMethod.name"));
  if (Tem(o, "paymentMethod.name") && !nome.isEmpty() && nome.toUpper() != "NULL" &&
      !Verdadeiro(Membro(o, "isOnlinePayment"))) {
    palavra = nome.toUpper();
  } else {
    const QString bandeira = TextoJson(Exigir(o, "paymentMethod.cardBrand"));
    palavra = !bandeira.isEmpty() ? bandeira.toUpper() : TextoJson(Exigir(o, "paymentMethod.name")).toUpper();
  }
  const QString valorTexto = FormatarValor(t.Total / 100);
  return {{"NOME", palavra},
          {"CODE", palavra},
          {"TIPO", GetTipoPagamento(conn, palavra, DD)},
          {"VALOR", valorTexto},
          {"VALORPAGO", t.TrocoPara > 0 ? FormatarValor(t.TrocoPara / 100) : valorTexto},
          {"PREPAGO", "N"},
          {"CODPAGVORSEL", "1"},
          {"TROCO", t.TrocoPara / 100},
          {"PLATAFORMA", DD}};
}

// Whether a row or option names no product of the restaurant.
bool TemSemProdutoDD(const std::vector<TOrderItem>& itens) {
  for (const TOrderItem& i : itens) {
    if (i.Campos.value("TIPO").toString() == TTipoItem::SemProduto) return true;
    if (TemSemProdutoDD(i.Filhos)) return true;
  }
  return false;
}

}  // namespace

TOrderData TDeliveryDireto::MontarPedidoDD(TDbConnection& conn, const QJsonObject& o, const QString& id) {
  TOrderData data;
  data.Modo = TModoGravacao::Entrada;
  data.Cabecalho = ColunasClienteDD(o, id);
  data.Cabecalho.insert(ColunasAtendimentoDD(o));
  data.Cabecalho.insert(ColunasEnderecoDD(o));
  const TTotaisDD totais = TotaisDD(o);
  data.Cabecalho.insert(totais.Colunas);
  // The products of every code the order names, in one query.
  const auto produtos = LeituraPedido::TProdutosPedido::Carregar(conn, CodigosPedidoDD(o));
  data.Itens = ItensDD(o, produtos);
  // The pricing reads no product again.
  data.SaboresQueContam = produtos.SaboresQueContam();
  for (TOrderItem& r : RecompensaDD(o, produtos)) data.Itens.push_back(r);
  data.Pagamentos.push_back(PagamentoDD(conn, o, totais));
  return data;
}

class TDeliveryDireto::TEntrada final : public TPassosEntrada {
public:
  TEntrada(TDeliveryDireto& dd, bool teste) : F(dd), Teste(teste) {
    Plataforma = DD;
    NomeRecusa = AcoesDe(DD).Nome;
    MemoNaoImportado = false;
    ConexaoAposId = true;
  }
  QString Id(const QJsonObject& o) const override { return TextoJson(o.value("id")).trimmed(); }
  TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& o) const override {
    TPedidoMontado p;
    p.Id = TextoJson(Exigir(o, "id")).trimmed();
    if (p.Id.isEmpty()) throw TError("Pedido sem id");
    p.Dados = MontarPedidoDD(conn, o, p.Id);
    p.Dados.Cabecalho["ETAPA"] = TEtapa::Importado;
    p.Dados.Cabecalho["MSGETAPA"] = "Armazenou o pedido";
    return p;
  }
  // The road writes no memo line for it.
  void AntesDeGravar(TAppContext*, const TPedidoMontado&, TModoEntrada) const override {}
  // One transaction: header (at stage 3), items, reward, payment, print
  // server and flavour pricing. A failure leaves the placeholder as it was.
  void DepoisDeGravar(TDbConnection& c, int codMov, const TPedidoMontado& p, TModoEntrada,
                      const QByteArray&) const override {
    TEstadoPedido::DefinirServidor(c, codMov);
    if (!TemSemProdutoDD(p.Dados.Itens))
      CalcularValorSabores(c, codMov, p.Dados.SaboresQueContam ? &*p.Dados.SaboresQueContam : nullptr);
  }
  void Concluir(TAppContext*, TDbConnection& conn, const QJsonObject& o, const TPedidoMontado& p,
                const TResultadoEntrada& r, TModoEntrada) const override {
    if (!r.Novo()) {
      // Stored before (or archived): nothing is written again. A row left at
      // stage 2 rests at 3 so the pipeline stops importing it.
      if (r.CodMov > 0 && !Teste)
        AtualizarEtapa(conn, p.Id, TEtapa::Importado, "Armazenou o pedido", "", DD, TEtapa::JsonGravado);
      return;
    }
    {
      QMutexLocker l(&F.FLock);
      for (auto it = F.FFalhasLogadas.begin(); it != F.FFalhasLogadas.end();)
        it = it->startsWith(p.Id + '\n') ? F.FFalhasLogadas.erase(it) : std::next(it);
    }
    F.ValidarEAnunciarDD(conn, o, p.Id, r.CodMov);
  }
  QString ErroPrefixo(const QString&) const override { return QStringLiteral("Erro (ProcessaPedidoDD): "); }
  void AposRecusa(const QString& id, const TPedidoIncompleto& e) const override {
    if (id.isEmpty()) return;
    try {
      // The placeholder stays at stage 2 and shows why.
      AtualizarEtapa(*F.FContext.Banco.Conexao(), id, TEtapa::JsonGravado, "Erro ao importar: " + e.Motivo(), "", DD,
                     TEtapa::JsonGravado);
    } catch (const std::exception&) {
    }
  }
  void Falhou(const QString& id, const QString&, const QString& erro, const QString&) const override {
    F.RegistrarFalhaImportacao(id, erro);
  }

private:
  TDeliveryDireto& F;
  const bool Teste;
};

bool TDeliveryDireto::ProcessaPedidoDD(const QString& json, const QString& jsonTeste) {
  const bool teste = json == "TESTE1" || json == "TESTE2";
  // The test window's order is written as any order taken in (not re-imported).
  return EntrarPedido(FContext, TEntrada(*this, teste), (teste ? jsonTeste : json).toUtf8(),
                      teste ? TModoEntrada::Direta : TModoEntrada::Listagem)
      .Ok();
}

TResultadoEntrada TDeliveryDireto::EntrarPedidoListado(TDbConnection& conn, const QJsonObject& pedido,
                                                       const QString& id) {
  return EntrarPedidoJson(FContext, TEntrada(*this, false), pedido, TModoEntrada::Listagem, id, &conn);
}

void TDeliveryDireto::ValidarEAnunciarDD(TDbConnection& conn, const QJsonObject& o, const QString& id, int codMov) {
  AlertaPedidoNovo(FContext, codMov, SoCartao(TTipoAtendimento::Imediato), &conn);
  const QString validacao = ValidarPedido(conn, id, DD);
  if (validacao != "OK" && validacao != QString::fromUtf8("Itens não reconhecidos no pedido")) {
    AtualizarEtapa(conn, id, TEtapa::Importado, validacao, "", DD);
    FContext.Pendentes.ListarPedidosPendentes(true);
    return;
  }
  if (TextoJson(Membro(o, "source")) == "Telefone")
    AtualizarEtapa(conn, id, TEtapa::Confirmado, QString::fromUtf8("Pedido PDV DD, já vem confirmado"), "", DD);
  else
    AtualizarEtapa(conn, id, TEtapa::Validado, "Pedido validado com sucesso!", "", DD);
  AlertaPedidoNovo(FContext, codMov, AnuncioEtapa(DD), &conn);
}

// ---------------------------------------------------------------------------
// Legacy order

namespace {

// The header record of a legacy order, read by column name.
struct TCabLegadoDD {
  const TJsonTable& Cab;
  bool Tem(const char* c) const { return Cab.Tem(c) && !Cab.Nulo(0, c); }
  QString Texto(const char* c) const { return Cab.Texto(0, c); }
  double Valor(const char* c) const { return Cab.Tem(c) ? NumeroTabela(Cab, 0, c) : 0.0; }
  bool Booleano(const char* c) const {
    if (!Cab.Tem(c)) throw TError(QString::fromUtf8("Campo obrigatório ausente no pedido: ") + c);
    return Verdadeiro(Cab.Valor(0, c));
  }
};

// The customer, whether new, and the order's time.
QVariantMap ClienteLegadoDD(const TCabLegadoDD& cab) {
  QVariantMap h;
  h["STATUS"] = TStatusPedido::Pendente;
  if (cab.Tem("nome")) h["CLIENTE"] = NomeCliente(cab.Texto("nome"));
  if (cab.Tem("cpfCliente")) h["NDOC"] = cab.Texto("cpfCliente");
  if (cab.Tem("email")) h["EMAIL"] = cab.Texto("email");
  if (cab.Tem("dddTelefone")) h["DDD"] = cab.Texto("dddTelefone");
  if (cab.Tem("obsPedido")) h["OBS"] = cab.Texto("obsPedido");
  if (cab.Tem("numTelefone")) {
    // Cleaned first, then cut: "98765-4321" keeps its nine digits.
    const QString limpo = RemoverCaracteresEspeciais(cab.Texto("numTelefone")).remove(' ');
    h["FONE"] = FormatarTelefone(limpo.left(9).trimmed());
  }
  h["CLIENTENOVO"] = cab.Booleano("clienteNovo") ? "S" : "N";
  const QString dataPedido = cab.Texto("dataPedido");
  const QDateTime dt = QDateTime::fromString(dataPedido.left(10) + " " + dataPedido.mid(11, 8), "yyyy-MM-dd HH:mm:ss");
  if (!dt.isValid()) throw TError(QString::fromUtf8("Data inválida no pedido: ") + dataPedido);
  h["DATAHORAPEDIDO"] = dt.addSecs(qint64(HorasFuso()) * 3600);
  return h;
}

// Now (due in an hour) or scheduled, as the order's note says.
void AtendimentoLegadoDD(const TCabLegadoDD& cab, QVariantMap& h) {
  QString tipoAtendimento = TTipoAtendimento::Imediato;
  const QString obs = cab.Tem("obsPedido") ? cab.Texto("obsPedido") : QString();
  if (obs.contains("Entrega agendada para ") || obs.contains("Retirada agendada para ")) {
    const QString agendado = ExtrairDataAgendamento(obs);
    const QDateTime quando = QDateTime::fromString(agendado, "dd/MM/yyyy HH:mm");
    if (!quando.isValid()) throw TError(QString::fromUtf8("Data de agendamento inválida: ") + agendado);
    tipoAtendimento = TTipoAtendimento::Agendado;
    h["DATAHORAENTREGA"] = quando;
  } else {
    h["DATAHORAENTREGA"] = TClock::Now().addSecs(60 * 60);
  }
  h["TIPOATENDIMENTO"] = tipoAtendimento;
}

// Delivery or pickup and the address.
QVariantMap EnderecoLegadoDD(const TCabLegadoDD& cab) {
  QVariantMap h;
  const bool togo = cab.Booleano("togo");
  h["ENTREGAR"] = togo ? "S" : "N";
  const QList<std::pair<const char*, const char*>> endereco{
      {"logradouro", "END"}, {"logradouroNum", "NUM"}, {"cidade", "CIDADE"}, {"complemento", "COMPL"}, {"cep", "CEP"}};
  for (const auto& [campo, coluna] : endereco)
    if (cab.Tem(campo)) h[coluna] = cab.Texto(campo);
  if (cab.Tem("estado")) h["UF"] = SiglaEstado(cab.Texto("estado"));
  if (cab.Tem("bairro")) h["BAIRRO"] = cab.Texto("bairro");
  else if (!togo) h["BAIRRO"] = TTipoPedido::VemBuscar;
  return h;
}

QVariantMap TotaisLegadoDD(const TCabLegadoDD& cab) {
  QVariantMap h;
  if (cab.Tem("vlrTaxa")) h["SERVICO"] = FormatarValor(cab.Valor("vlrTaxa"));
  if (cab.Tem("vlrPratos")) h["PRODUTOS"] = FormatarValor(cab.Valor("vlrPratos"));
  if (cab.Tem("vlrTroco")) h["TROCO"] = FormatarValor(cab.Valor("vlrTroco"));
  if (cab.Tem("vlrDesconto")) h["DESCONTO"] = FormatarValor(cab.Valor("vlrDesconto"));
  if (cab.Tem("vlrTotal")) {
    h["VALOR"] = FormatarValor(cab.Valor("vlrPratos") + cab.Valor("vlrTaxa"));
    h["VALORPAGO"] = FormatarValor(cab.Valor("vlrTotal"));
  }
  return h;
}

// The item lines of a legacy order and, for products in mode "M", the sum
// of their lines (index of the product line in Itens, sum).
struct TItensLegadoDD {
  std::vector<TOrderItem> Itens;
  std::vector<std::pair<size_t, double>> Somas;
};

QString CodigoLinhaLegadoDD(const TJsonTable& itens, int i) {
  const QString codTexto = itens.Tem("codProdutoPdv") ? itens.Texto(i, "codProdutoPdv").trimmed() : QString();
  return codTexto.isEmpty() ? QString("0") : codTexto;
}

// A line's value and quantity under its product, by the product's mode.
void PrecoSobPaiLegadoDD(QVariantMap& c, bool complemento, const QString& modoPai, double quantPai, double quant,
                         double unit, bool temPai, double& soma) {
  if (modoPai == "N" || modoPai == "T") {
    c["VALOR"] = FormatarValor(complemento ? TVerificacaoPedido::ValorLinha(quant * quantPai, unit) : unit);
  } else if (modoPai == "M") {
    c["VALOR"] = FormatarValor(TVerificacaoPedido::ValorLinha(quant, unit));
    soma += TVerificacaoPedido::ValorLinha(quant, unit);
  } else if (modoPai == "S") {
    c["VALOR"] = FormatarValor(unit);
  }
  // A complement before any product has no parent quantity to take.
  c["QUANT"] = complemento && temPai ? quant * quantPai : quant;
  c["IFOOD"] = "N";
}

// Product lines and the complements and additionals under them; a product
// in mode "M" ends with the sum of its lines (after each line).
TItensLegadoDD ItensLegadoDD(const TJsonTable& itens, const LeituraPedido::TProdutosPedido& produtos) {
  TItensLegadoDD r;
  long pai = -1;
  QString modoPai;
  double quantPai = 0, soma = 0;
  for (int i = 0; i < itens.Linhas(); ++i) {
    const QString codigo = CodigoLinhaLegadoDD(itens, i);
    const QString tipo = produtos.TipoProduto(codigo);
    const double unit = itens.Tem("vlrUnitLiq") ? NumeroTabela(itens, i, "vlrUnitLiq") : 0.0;
    const double quant =
        itens.Tem("quantidade") ? TVerificacaoPedido::LerQuantidade(itens.Valor(i, "quantidade"), "quantidade") : 0.0;
    TOrderItem l;
    QVariantMap& c = l.Campos;
    c["NOME"] = itens.Tem("descricao") ? itens.Texto(i, "descricao") : QString();
    c["CODCARDAPIO"] = codigo;
    c["OBS"] = codigo != "0" && itens.Tem("obsItem") ? itens.Texto(i, "obsItem") : QString();
    c["TIPO"] = tipo;
    c["PLATAFORMA"] = DD;
    CodigoInteiro(codigo);  // a code that is not a whole number stops the import
    const QString modo = produtos.ProdModoInteiro(codigo);
    if (!modo.isEmpty()) c["PRODMODO"] = modo;
    if (tipo == TTipoItem::Produto) {
      soma = 0;
      modoPai = modo;
      quantPai = quant;
      c["VALOR"] = FormatarValor(unit);
      c["QUANT"] = quant;
      if (modo == "M" || modo == "S") c["IFOOD"] = "S", c["CALCPRECOPROD"] = "S";
      else c["IFOOD"] = "N";
      r.Itens.push_back(l);
      pai = long(r.Itens.size()) - 1;
    } else if (tipo == TTipoItem::Complemento || tipo == TTipoItem::Adicional) {
      PrecoSobPaiLegadoDD(c, tipo == TTipoItem::Complemento, modoPai, quantPai, quant, unit, pai >= 0, soma);
      if (pai >= 0) r.Itens[size_t(pai)].Filhos.push_back(l);
      else r.Itens.push_back(l);  // before any product: no parent
    } else {
      continue;  // not a product of the restaurant: not stored
    }
    if (soma > 0 && pai >= 0) {
      if (!r.Somas.empty() && r.Somas.back().first == size_t(pai)) r.Somas.back().second = soma;
      else r.Somas.emplace_back(size_t(pai), soma);
    }
  }
  return r;
}

// Payment: the first record, when there is one.
std::vector<QVariantMap> PagamentoLegadoDD(const TJsonTable& pags, const TCabLegadoDD& cab) {
  if (pags.Vazia()) return {};
  auto pt = [&](const char* c) { return pags.Tem(c) ? pags.Texto(0, c) : QString(); };
  return {{{"NOME", pt("descricaoFormaPagto")},
           {"CODE", pt("codFormaPagto")},
           {"VALOR", FormatarValor(pags.Tem("valor") ? NumeroTabela(pags, 0, "valor") : 0.0)},
           {"VALORPAGO", FormatarValor(pags.Tem("valor") ? NumeroTabela(pags, 0, "valor") : 0.0)},
           {"PREPAGO", "N"},
           {"CODPAGVORSEL", "1"},
           {"TROCO", cab.Tem("vlrTroco") ? FormatarValor(cab.Valor("vlrTroco")) : QString("0")},
           {"PLATAFORMA", DD}}};
}

// The sums of the "M" products, written over their lines. The writer numbers
// the rows parents first: the product line of itens[k] is the row whose
// CODITEM counts every row before it. The order's rows are read once and
// every sum written in one statement, addressed by COD.
void GravarSomasLegadoDD(TDbConnection& c, int codMov, const std::vector<TOrderItem>& itens,
                         const std::vector<std::pair<size_t, double>>& somas) {
  if (somas.empty()) return;
  std::vector<int> codItem(itens.size(), 0);
  int n = 0;
  for (size_t k = 0; k < itens.size(); ++k) {
    codItem[k] = ++n;
    n += int(itens[k].Filhos.size());
  }
  std::map<int, int> codPorItem;
  QSqlQuery q = c.Exec("select CODITEM, COD from ifooddetmovimento where CODMOV=:m", {{":m", codMov}});
  while (q.next()) codPorItem.emplace(q.value(0).toInt(), q.value(1).toInt());
  q.finish();
  QString casos, cods;
  QVariantMap params;
  int j = 0;
  for (const auto& [k, s] : somas) {
    const auto it = codPorItem.find(codItem[k]);
    if (it == codPorItem.end()) continue;
    casos += QString(" when :c%1 then :v%1").arg(j);
    cods += QString(j ? ",:k%1" : ":k%1").arg(j);
    params[QString(":c%1").arg(j)] = it->second;
    params[QString(":k%1").arg(j)] = it->second;
    params[QString(":v%1").arg(j)] = FormatarValor(s);
    ++j;
  }
  if (j > 0)
    c.Exec("update ifooddetmovimento set VALOR = case COD" + casos + " else VALOR end where COD in (" + cods + ")",
           params);
}

// What the road reads of a legacy order for its later steps.
struct TLeituraLegadoDD {
  TJsonTable Itens;                              // the items text's lines
  std::vector<std::pair<size_t, double>> Somas;  // the "M" products' sums (ItensLegadoDD)
};

const QString RaizLegadoDD = QStringLiteral("wspdv-response.response-body");

// Its part of the road of legacy order codPedido from its order text (header
// and payment) and jsonItens: the items text is read with the order's, before
// the database, and an order without a header is left quietly. Written as a
// re-import, with the "M" sums, the print server and the flavour pricing in
// its transaction; its card is shown after the commit, stored now or before.
// Refusals (reported under nome) and failures are logged under
// "Erro (GetPedidoDD): " alone (no memo line).
class TEntradaLegadoDD final : public TPassosEntrada {
public:
  TEntradaLegadoDD(TAppContext& ctx, const QString& nome, const QString& codPedido, const QString& jsonItens,
                   TLeituraLegadoDD& lido)
      : Ctx(ctx), CodPedido(codPedido), JsonItens(jsonItens), Lido(lido) {
    Plataforma = DD;
    Rotina = QStringLiteral("GetPedidoDD");
    NomeRecusa = nome;
    MemoNaoImportado = false;
    ConexaoAposId = true;
  }
  QJsonObject Pedido(const QJsonObject& raiz) const override {
    if (TJsonTable(QJsonValue(raiz), RaizLegadoDD).Vazia()) return QJsonObject();
    if (!JsonItens.trimmed().isEmpty()) Lido.Itens = TJsonTable::DeTexto(JsonItens, RaizLegadoDD + ".item");
    return raiz;
  }
  QString Id(const QJsonObject&) const override { return CodPedido; }
  TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& o) const override {
    TPedidoMontado p;
    p.Id = CodPedido;
    const TJsonTable cab(QJsonValue(o), RaizLegadoDD);
    if (cab.Vazia()) {
      p.Ignorado = true;
      return p;
    }
    const TJsonTable pags(QJsonValue(o), RaizLegadoDD + ".pagamentos");
    QStringList codigos;
    for (int i = 0; i < Lido.Itens.Linhas(); ++i) codigos << CodigoLinhaLegadoDD(Lido.Itens, i);
    const auto produtos = LeituraPedido::TProdutosPedido::Carregar(conn, codigos);

    const TCabLegadoDD leitor{cab};
    TOrderData& data = p.Dados;
    data.SaboresQueContam = produtos.SaboresQueContam();
    data.Modo = TModoGravacao::Reimportar;
    data.Cabecalho = ClienteLegadoDD(leitor);
    AtendimentoLegadoDD(leitor, data.Cabecalho);
    data.Cabecalho.insert(EnderecoLegadoDD(leitor));
    data.Cabecalho.insert(TotaisLegadoDD(leitor));
    TItensLegadoDD linhas = ItensLegadoDD(Lido.Itens, produtos);
    data.Itens = std::move(linhas.Itens);
    Lido.Somas = std::move(linhas.Somas);
    data.Pagamentos = PagamentoLegadoDD(pags, leitor);
    return p;
  }
  void AntesDeGravar(TAppContext*, const TPedidoMontado&, TModoEntrada) const override {}
  void DepoisDeGravar(TDbConnection& c, int codMov, const TPedidoMontado& p, TModoEntrada,
                      const QByteArray&) const override {
    GravarSomasLegadoDD(c, codMov, p.Dados.Itens, Lido.Somas);
    TEstadoPedido::DefinirServidor(c, codMov);
    CalcularValorSabores(c, codMov, p.Dados.SaboresQueContam ? &*p.Dados.SaboresQueContam : nullptr);
  }
  void Concluir(TAppContext*, TDbConnection&, const QJsonObject&, const TPedidoMontado&, const TResultadoEntrada& r,
                TModoEntrada) const override {
    AlertaPedidoNovo(Ctx, r.CodMov, SoCartao(r.TipoAtendimento));
  }
  QString ErroPrefixo(const QString&) const override { return QStringLiteral("Erro (GetPedidoDD): "); }

private:
  TAppContext& Ctx;
  const QString CodPedido;
  const QString JsonItens;
  TLeituraLegadoDD& Lido;
};

}  // namespace

bool TDeliveryDireto::GetPedidoDD(const QString& codPedido, const TPedidoLegadoDD& pedido) {
  TLeituraLegadoDD lido;
  return EntrarPedido(FContext, TEntradaLegadoDD(FContext, AcoesDe(DD).Nome, codPedido, pedido.JsonItens, lido),
                      pedido.JsonPedido.toUtf8(), TModoEntrada::Direta, codPedido)
      .Ok();
}
