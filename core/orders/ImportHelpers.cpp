#include "core/orders/ImportHelpers.h"

#include "core/infra/Connection.h"
#include "core/infra/SetupIni.h"
#include "core/infra/EmUso.h"
#include "core/infra/Errors.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/app/State.h"
#include "platform/Platform.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

// ---- Amounts, times, phones -------------------------------------------------

namespace {

// Adds one unit to the last digit of a text of decimal digits.
QString IncrementarDigitos(QString digitos) {
  int i = digitos.size() - 1;
  while (i >= 0) {
    if (digitos[i] == '9') {
      digitos[i] = '0';
      --i;
    } else {
      digitos[i] = QChar(digitos[i].unicode() + 1);
      return digitos;
    }
  }
  return "1" + digitos;
}

}  // namespace

QString FormatarValor(double v) {
  if (!std::isfinite(v)) return "0.00";
  const bool negativo = std::signbit(v);
  // 15 significant digits, "d.dddddddddddddde+XX".
  const QString e = QString::number(std::fabs(v), 'e', 14);
  const int posE = e.indexOf('e');
  const QString digitos = e.left(posE).remove('.');
  const int expoente = e.mid(posE + 1).toInt();

  QString inteira, fracao;
  if (expoente >= 0) {
    const QString d = digitos.leftJustified(expoente + 1, '0');
    inteira = d.left(expoente + 1);
    fracao = d.mid(expoente + 1);
  } else {
    inteira = "0";
    fracao = QString(-expoente - 1, '0') + digitos;
  }
  fracao = fracao.leftJustified(3, '0');
  QString centavos = inteira + fracao.left(2);
  if (fracao[2] >= '5') centavos = IncrementarDigitos(centavos);
  // Leading zeros of the integer part go, one stays.
  int i = 0;
  while (i < centavos.size() - 3 && centavos[i] == '0') ++i;
  centavos = centavos.mid(i);
  const QString texto = centavos.left(centavos.size() - 2) + "." + centavos.right(2);
  static const QRegularExpression kAlgumDigitoNaoZero("[1-9]");
  const bool zero = !centavos.contains(kAlgumDigitoNaoZero);
  return (negativo && !zero) ? "-" + texto : texto;
}

int HorasFuso() {
  const QString texto = SetupIni::Fuso().remove(':').trimmed();
  bool ok = false;
  const int valor = texto.toInt(&ok);
  if (!ok) return -3;
  return valor / 100;  // truncates toward zero: "-03:30" gives -3
}

QDateTime AjustarFuso(const QDateTime& dt) {
  if (!dt.isValid()) return {};
  // Whole seconds, as the order store keeps them (a fraction would round up
  // on some servers).
  const QTime hora(dt.time().hour(), dt.time().minute(), dt.time().second());
  const QDateTime escrito(dt.date(), hora, Qt::UTC);
  const QDateTime movido = escrito.addSecs(static_cast<qint64>(HorasFuso()) * 3600);
  return QDateTime(movido.date(), movido.time());
}

QDateTime HoraNoFuso(const QDateTime& dt) {
  if (!dt.isValid()) return {};
  if (dt.timeSpec() != Qt::LocalTime) return AjustarFuso(dt.toUTC());
  return QDateTime(dt.date(), QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
}

QDateTime LerDataIso(const QString& iso) {
  static const QRegularExpression re(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?$)");
  const auto m = re.match(iso.trimmed());
  if (!m.hasMatch()) return {};
  const QDate data(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!data.isValid()) return {};
  QTime hora(0, 0);
  if (m.hasCaptured(4) && !m.captured(4).isEmpty()) {
    const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, '0').toInt();
    hora = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!hora.isValid()) return {};
  } else if (!m.captured(8).isEmpty()) {
    return {};  // a zone without a time
  }
  const QString zona = m.captured(8);
  if (zona.isEmpty()) return QDateTime(data, hora);
  if (zona.compare("Z", Qt::CaseInsensitive) == 0) return QDateTime(data, hora, Qt::UTC);
  const QString numeros = QString(zona).remove(':');
  const int horas = numeros.mid(1, 2).toInt();
  const int minutos = numeros.size() > 3 ? numeros.mid(3, 2).toInt() : 0;
  if (horas > 23 || minutos > 59) return {};
  const int segundos = (horas * 3600 + minutos * 60) * (zona.startsWith('-') ? -1 : 1);
  return QDateTime(data, hora, Qt::OffsetFromUTC, segundos);
}

void SepararTelefone(const QString& fone, QString& ddd, QString& numero) {
  ddd = fone.left(2);
  numero = QString(fone).remove(' ').mid(2, 11).trimmed();
}

bool SepararTelefoneNacional(const QString& fone, QString& ddd, QString& numero) {
  QString d = SomenteNumeros(fone);
  // With the country code a number has 12 or 13 digits; 11 digits starting
  // with 55 are a national number of that area code.
  if ((d.size() == 12 || d.size() == 13) && d.startsWith(QLatin1String("55"))) d = d.mid(2);
  if (d.size() != 10 && d.size() != 11) return false;
  ddd = d.left(2);
  const QString assinante = d.mid(2);
  numero = assinante.left(assinante.size() - 4) + '-' + assinante.right(4);
  return true;
}

// ---- Text routines ------------------------------------------------------------

QString SomenteNumeros(const QString& texto) {
  QString r;
  for (const QChar c : texto)
    if (c >= '0' && c <= '9') r += c;
  return r;
}

int ContarOcorrencias(const QString& sub, const QString& texto) {
  if (sub.isEmpty() || texto.isEmpty()) return 0;
  const qsizetype sem = QString(texto).remove(sub, Qt::CaseSensitive).size();
  return static_cast<int>((texto.size() - sem) / sub.size());
}

QString RemoverCaracteresEspeciais(const QString& texto) {
  static const QString especiais = QStringLiteral(".-/\\()*|[],+=_&$%^@~!\":;<>?");
  QString r;
  r.reserve(texto.size());
  for (const QChar c : texto)
    if (!especiais.contains(c)) r += c;
  return r;
}

QString MaiusculasAscii(const QString& texto) {
  QString r = texto;
  for (QChar& c : r)
    if (c >= 'a' && c <= 'z') c = QChar(c.unicode() - 'a' + 'A');
  return r;
}

QString CortarTexto(const QString& texto, int n) {
  // As QString::left: a negative n keeps the whole text.
  if (n < 0 || texto.size() <= n) return texto;
  return texto.left(n > 0 && texto.at(n - 1).isHighSurrogate() ? n - 1 : n);
}

QString TipoEntregaSigla(const QString& tipo) {
  const QString t = MaiusculasAscii(tipo);
  if (t == "DELIVERY" || t == "MARKETPLACE") return "E";
  if (t == "PICKUP") return "R";
  return {};
}

QString TipoEntregaDescricao(const QString& tipo) {
  const QString t = MaiusculasAscii(tipo);
  if (t == "DELIVERY" || t == "MARKETPLACE") return "ENTREGAR";
  if (t == "PICKUP") return "VEM BUSCAR";
  return {};
}

QString SiglaEstado(const QString& estado) {
  struct TEstado {
    const char* Nome;
    const char* Sigla;
  };
  static const TEstado estados[] = {
      {"Acre", "AC"},          {"Alagoas", "AL"},
      {"Amapá", "AP"},         {"Amazonas", "AM"},
      {"Bahia", "BA"},         {"Ceará", "CE"},
      {"Distrito Federal", "DF"}, {"Espírito Santo", "ES"},
      {"Goiás", "GO"},         {"Maranhão", "MA"},
      {"Mato Grosso", "MT"},   {"Mato Grosso do Sul", "MS"},
      {"Minas Gerais", "MG"},  {"Pará", "PA"},
      {"Paraíba", "PB"},       {"Paraná", "PR"},
      {"Pernambuco", "PE"},    {"Piauí", "PI"},
      {"Rio de Janeiro", "RJ"}, {"Rio Grande do Norte", "RN"},
      {"Rio Grande do Sul", "RS"}, {"Rondônia", "RO"},
      {"Roraima", "RR"},       {"Santa Catarina", "SC"},
      {"São Paulo", "SP"},     {"Sergipe", "SE"},
      {"Tocantins", "TO"},
  };
  const QString alvo = MaiusculasAscii(estado);
  if (estado.size() < 3) return alvo;
  // ISO 3166-2: "BR-SP".
  if (alvo.size() == 5 && alvo.startsWith(QLatin1String("BR-"))) {
    for (const auto& e : estados)
      if (alvo.mid(3) == QLatin1String(e.Sigla)) return QString::fromLatin1(e.Sigla);
    return QStringLiteral("");
  }
  for (const auto& e : estados)
    if (MaiusculasAscii(QString::fromUtf8(e.Nome)) == alvo) return QString::fromLatin1(e.Sigla);
  return QStringLiteral("");
}

QString NomeComputador() {
  try {
    return NomeComputadorSistema();
  } catch (...) {
    return {};
  }
}

// ---- Lookups ------------------------------------------------------------------

QString BuscarTipoProduto(TDbConnection& conn, const QString& codigo) {
  QSqlQuery q = conn.Exec(SqlTipoProduto, {{":codpers", codigo}});
  if (!q.next()) return "X";
  return q.value(0).toString();
}

const QString SqlTipoProduto =
    "select TIPO from produtos where (CODPERS=:codpers) and (DEL='N') order by COD limit 1";
const QString SqlProdModo = "select PRODMODO from produtos where CODPERS=:codpers order by COD limit 1";

namespace {

// The longest code with a leading zero, per database, is read again once a
// minute (a product registered meanwhile with a longer padding is found after
// that).
constexpr int kValidadeLarguraMs = 60 * 1000;

QString ChaveBancoLargura(TDbConnection& conn) {
  const QSqlDatabase& db = conn.Db();
  return db.hostName() + '\n' + QString::number(db.port()) + '\n' + db.databaseName() + '\n' + conn.Server();
}

}  // namespace

const QString SqlLarguraCodigosComZeros =
    "select max(char_length(CODPERS)) from produtos where CODPERS >= '0' and CODPERS < '1'";

int LarguraCodigosComZeros(TDbConnection& conn) {
  const QString chave = ChaveBancoLargura(conn);
  const std::shared_ptr<TLargurasCodigos> larguras = TEmUso<TLargurasCodigos>::Atual();
  if (const std::optional<int> guardada = larguras->Valida(chave)) return *guardada;
  const int largura = conn.Scalar(SqlLarguraCodigosComZeros).toInt();
  larguras->Guardar(chave, largura, kValidadeLarguraMs);
  return largura;
}

std::optional<int> TLargurasCodigos::Valida(const QString& banco) const {
  QMutexLocker l(&FLock);
  const auto it = FLarguras.constFind(banco);
  if (it != FLarguras.constEnd() && !it->Validade.hasExpired()) return it->Largura;
  return std::nullopt;
}

void TLargurasCodigos::Guardar(const QString& banco, int largura, qint64 validadeMs) {
  QMutexLocker l(&FLock);
  FLarguras.insert(banco, {largura, QDeadlineTimer(validadeMs)});
}

QStringList FormasCodigoInteiro(const QString& codigo, int largura) {
  bool ok = false;
  const qlonglong n = codigo.trimmed().toLongLong(&ok);
  if (!ok) return {};
  QStringList formas{QString::number(n)};
  if (n < 0) return formas;
  // A catalogue column holds at most 50 characters.
  for (QString f = formas.first(); f.size() < qMin(largura, 50);) formas << (f = '0' + f);
  return formas;
}

TListaCodigos ListaCodigoInteiro(TDbConnection& conn, int codigo, const QString& prefixo) {
  const QStringList formas = FormasCodigoInteiro(QString::number(codigo), LarguraCodigosComZeros(conn));
  TListaCodigos r;
  QStringList marcas;
  for (int i = 0; i < formas.size(); ++i) {
    marcas << QString(":%1%2").arg(prefixo).arg(i);
    r.Valores.insert(marcas.last(), formas[i]);
  }
  r.Lista = '(' + marcas.join(',') + ')';
  return r;
}

QString BuscarProdModo(TDbConnection& conn, int codPers) {
  // The code goes as the texts of the number (with the leading zeros a code
  // may be written with), so CODPERS keeps its type and its index serves the
  // look-up.
  const TListaCodigos lista = ListaCodigoInteiro(conn, codPers, "codpers");
  QSqlQuery q = conn.Exec(QString(SqlProdModo).replace("=:codpers", " in " + lista.Lista), lista.Valores);
  if (!q.next()) return {};
  return q.value(0).toString();
}

QString BuscarProdModo(TDbConnection& conn, const QString& codPers) {
  bool ok = false;
  const int numero = codPers.trimmed().toInt(&ok);
  return ok ? BuscarProdModo(conn, numero) : QString();
}

QString GetTipoPagamento(TDbConnection& conn, const QString& codePagamento, const QString& plataforma) {
  QSqlQuery q = conn.Exec(
      "select tipospagamento.COD, tipospagamento.NOME, integracaotipospag.CODEPAGAMENTO, tipospagamento.TIPO "
      "from tipospagamento "
      "inner join integracaotipospag on (tipospagamento.COD = integracaotipospag.CODTIPOPAG) "
      "where integracaotipospag.CODEPAGAMENTO=:codepagamento and integracaotipospag.PLATAFORMA=:plataforma "
      "order by integracaotipospag.COD limit 1",
      {{":codepagamento", codePagamento}, {":plataforma", plataforma}});
  if (!q.next()) return {};
  return q.value(3).toString();
}

// ---- Order writing --------------------------------------------------------------

// The item code goes to CODPERS as text (CODCARDAPIO is an integer column):
// compared with the number itself the server would convert every CODPERS and
// read the whole produtos table for each row. The text is ASCII, which every
// character set of the column takes without converting the column.
//
// A flavour's product is found by the number, also when it is written with
// leading zeros (301 finds "0301"): each padded text up to largura characters
// is looked up on its own, an equality the CODPERS index answers (a list of
// texts built from the row's code would be read by a scan instead). A negative
// code is only ever its own text.
QString SqlItensPreco(int largura) {
  static const QString codigo = QStringLiteral("cast(d.CODCARDAPIO as char character set ascii)");
  auto existe = [](const QString& texto) {
    return "exists (select 1 from produtos p where p.CODPERS = " + texto +
           " and (p.NAOMEDIASUPERIOR is null or p.NAOMEDIASUPERIOR = 'N' or p.NAOMEDIASUPERIOR = ''))";
  };
  QStringList comZeros;
  // As FormasCodigoInteiro: at most the column's 50 characters.
  for (int zeros = 1; zeros < qMin(largura, 50); ++zeros)
    comZeros << existe(QString("concat('%1', %2)").arg(QString(zeros, '0'), codigo));
  QString sabor = existe(codigo);
  if (!comZeros.isEmpty()) sabor += " or (d.CODCARDAPIO >= 0 and (" + comZeros.join(" or ") + "))";
  return "select d.COD, d.CODPAI, d.PRODMODO, d.VALOR, d.QUANT, "
         "(d.TIPO='P') PRINCIPAL, "
         "(d.TIPO='C' and (" + sabor + ")) SABOR, "
         "(d.TIPO='D') ADICIONAL, "
         "(d.CALCPRECOPROD='S') CALCULAR "
         "from ifooddetmovimento d where d.CODMOV=:codmov order by d.COD";
}

namespace {

struct TItemPreco {
  int Cod = 0;
  std::optional<int> CodPai;
  QString ProdModo;
  std::optional<double> Valor;
  std::optional<double> Quant;
  bool Principal = false;    // TIPO 'P'
  bool Sabor = false;        // TIPO 'C' whose product counts (a priced flavour)
  bool Adicional = false;    // TIPO 'D'
  bool Calcular = false;     // CALCPRECOPROD 'S'
  bool Alterado = false;
};

std::optional<double> Opcional(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  return v.toDouble();
}

// The item rows of an order in COD order, with the flags the pricing reads.
// A flavour counts when its CODCARDAPIO matches a product whose
// NAOMEDIASUPERIOR is null, empty or 'N' (the code read as a number, written
// with leading zeros or not); it is tested once however many products share
// the code.
std::vector<TItemPreco> LerItens(TDbConnection& conn, int codMov, const QSet<QString>* sabores = nullptr) {
  // With the flavours known, the item rows alone: a flavour counts when its
  // CODCARDAPIO is one of their integers.
  static const QString semCatalogo =
      "select d.COD, d.CODPAI, d.PRODMODO, d.VALOR, d.QUANT, "
      "(d.TIPO='P') PRINCIPAL, "
      "if(d.TIPO='C', cast(d.CODCARDAPIO as char character set ascii), null) SABOR, "
      "(d.TIPO='D') ADICIONAL, "
      "(d.CALCPRECOPROD='S') CALCULAR "
      "from ifooddetmovimento d where d.CODMOV=:codmov order by d.COD";
  QSqlQuery q = sabores ? conn.Exec(semCatalogo, {{":codmov", codMov}})
                        : conn.Exec(SqlItensPreco(LarguraCodigosComZeros(conn)), {{":codmov", codMov}});
  std::vector<TItemPreco> itens;
  while (q.next()) {
    TItemPreco i;
    i.Cod = q.value(0).toInt();
    if (!q.value(1).isNull()) i.CodPai = q.value(1).toInt();
    i.ProdModo = q.value(2).toString();
    i.Valor = Opcional(q.value(3));
    i.Quant = Opcional(q.value(4));
    i.Principal = q.value(5).toInt() == 1;
    i.Sabor = sabores ? !q.value(6).isNull() && sabores->contains(q.value(6).toString()) : q.value(6).toInt() == 1;
    i.Adicional = q.value(7).toInt() == 1;
    i.Calcular = q.value(8).toInt() == 1;
    itens.push_back(std::move(i));
  }
  return itens;
}

// Sum of the additionals (TIPO 'D') under a row; null values count as nothing.
double SomaAdicionais(const std::vector<TItemPreco>& itens, int codPai) {
  double soma = 0;
  for (const auto& i : itens)
    if (i.Adicional && i.CodPai == codPai && i.Valor) soma += *i.Valor;
  return soma;
}

// Writes every changed row in one statement: it changes all of them or none.
void GravarValores(TDbConnection& conn, const std::vector<TItemPreco>& itens) {
  QString casos, cods;
  QVariantMap params;
  int n = 0;
  for (const auto& i : itens) {
    if (!i.Alterado) continue;
    const QString c = QString(":c%1").arg(n), v = QString(":v%1").arg(n);
    casos += QString(" when %1 then %2").arg(c, v);
    cods += (n ? "," : "") + QString(":k%1").arg(n);
    params[c] = i.Cod;
    params[QString(":k%1").arg(n)] = i.Cod;
    params[v] = i.Valor.value_or(0.0);
    ++n;
  }
  if (n == 0) return;
  // By primary key only: a scan (the server's choice on a small table) would
  // lock the rows of other orders being written meanwhile.
  conn.Exec("update ifooddetmovimento FORCE INDEX (PRIMARY) set VALOR = case COD" + casos + " else VALOR end where COD in (" + cods + ")",
            params);
}

}  // namespace

void CalcularValorSabores(TDbConnection& conn, int codMov, const QSet<QString>* sabores) {
  try {
    std::vector<TItemPreco> itens = LerItens(conn, codMov, sabores);

    // Split pass: under a main item of mode "M" each priced flavour gets its
    // full price divided by the number of priced flavours (with a quantity)
    // of that main item.
    std::map<int, int> saboresPorPai;
    std::map<int, QString> modoPrincipal;
    for (const auto& i : itens) {
      if (i.Sabor && i.Quant && i.CodPai) ++saboresPorPai[*i.CodPai];
      if (i.Principal) modoPrincipal[i.Cod] = i.ProdModo;
    }
    for (auto& i : itens) {
      if (!i.Sabor || !i.CodPai) continue;
      const int quantos = saboresPorPai[*i.CodPai];
      const auto modo = modoPrincipal.find(*i.CodPai);
      if (quantos > 0 && modo != modoPrincipal.end() && modo->second == "M") {
        i.Valor = i.Valor.value_or(0.0) / quantos;
        i.Alterado = true;
      }
    }

    // Parent pass, in row order: the dearest priced flavour ("S") or the sum
    // of the split flavours ("M"), plus the additionals; one unit's price.
    for (auto& pai : itens) {
      if (!pai.Calcular) continue;
      std::optional<double> maximo, soma;
      for (const auto& s : itens) {
        if (!s.Sabor || s.CodPai != pai.Cod || !s.Valor) continue;
        maximo = maximo ? std::max(*maximo, *s.Valor) : *s.Valor;
        soma = soma.value_or(0.0) + *s.Valor;
      }
      double base = 0;
      if (pai.ProdModo == "S") base = maximo.value_or(0.0);
      else if (pai.ProdModo == "M") base = soma.value_or(0.0);
      pai.Valor = base + SomaAdicionais(itens, pai.Cod);
      pai.Alterado = true;
    }

    GravarValores(conn, itens);
  } catch (const TDatabaseError& e) {
    GravarLogSeguro(QString::number(codMov), "Erro (CalcularValorSabores): " + e.Message(), e.Code(), "QT");
  } catch (const std::exception& e) {
    GravarLogSeguro(QString::number(codMov), "Erro (CalcularValorSabores): " + QString::fromUtf8(e.what()), "",
                    "QT");
  }
}

void CalcularValorComposicao(TDbConnection& conn, int codMov) {
  std::vector<TItemPreco> itens = LerItens(conn, codMov);
  for (auto& pai : itens) {
    if (!pai.Calcular) continue;
    std::optional<double> soma;
    std::optional<double> quant;  // the quantity of the first priced flavour
    bool primeiro = true;
    for (const auto& s : itens) {
      if (!s.Sabor || s.CodPai != pai.Cod) continue;
      if (primeiro) {
        quant = s.Quant;
        primeiro = false;
      }
      if (s.Valor) soma = soma.value_or(0.0) + *s.Valor;
    }
    const double composto = soma.value_or(0.0) * quant.value_or(0.0);
    pai.Valor = composto + SomaAdicionais(itens, pai.Cod);
    pai.Alterado = true;
  }
  GravarValores(conn, itens);
}
