#pragma once
// Routines every order import shares: item pricing, product and payment
// lookups, the print server of an order, text clean-up, amounts, order times
// and phone numbers. None keeps state between calls.
//
// The routines that touch the database work on the caller's connection, so an
// import runs them inside the transaction that writes its order. Every value
// they look up is bound, never pasted into the statement.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class TDbConnection;

// ---- Amounts, times, phones -------------------------------------------------

// The amount text of the order store: pattern "0.00", '.' as decimal
// separator, no thousands separator. The value is taken at 15 significant
// digits and rounded half away from zero (2.675 -> "2.68", -1.005 -> "-1.01").
QString FormatarValor(double v);

// Whole hours of Setup.ini "CONFIG"/"FUSO": ':' removed, read as an integer,
// divided by 100 with truncation ("-03:00" -> -3, "-03:30" -> -3). An empty
// or unreadable value gives -3 (the program's default "-03:00").
int HorasFuso();

// The platform's time moved by HorasFuso() hours, as a local wall-clock value
// (Qt::LocalTime): the date and time are taken as written in the platform's
// text, whatever its zone, to the whole second (the fraction dropped), and
// moved by the hours. "2024-03-06T13:05:09.987Z" with "-03:00" gives
// 2024-03-06 10:05:09. Invalid stays invalid.
QDateTime AjustarFuso(const QDateTime& dt);

// A time read by LerDataIso, in the restaurant's time: one that carries its
// zone ("Z", "+00:00", "-03:00") is taken as that moment and moved from UTC
// by HorasFuso() hours; one without a zone is taken as written. To the whole
// second (the fraction dropped), as a wall-clock value (Qt::LocalTime). With
// "-03:00": "2024-03-06T13:05:09.987Z" and "2024-03-06T10:05:09-03:00" give
// 2024-03-06 10:05:09, "2024-03-06T13:05:09" gives 13:05:09. Invalid stays
// invalid.
QDateTime HoraNoFuso(const QDateTime& dt);

// Explicit ISO 8601 parse, independent of the locale: "2024-03-06T13:05:09Z",
// with or without fractions, with "Z", "+hh:mm"/"-hh:mm" or no zone (then
// read as a wall-clock time, Qt::LocalTime). Also a bare date "2024-03-06".
// Invalid QDateTime on any other text.
QDateTime LerDataIso(const QString& iso);

// The order phone as the imports store it: ddd = the first 2 characters of the
// text as received; numero = the text with every blank removed, its characters
// 3 to 13 (11 characters), trimmed. "11 98765 4321" -> "11", "987654321".
void SepararTelefone(const QString& fone, QString& ddd, QString& numero);

// A Brazilian phone number from its digits (blanks, brackets, "+" and
// hyphens left out), with or without the country code 55: 10 or 11 national
// digits give ddd = the area code and numero = the rest with a hyphen before
// its last four ("+55 (11) 99999-9999" and "11999999999" -> "11",
// "99999-9999"; "1133334444" -> "11", "3333-4444"). False, and ddd and numero
// unchanged, for any other count of digits.
bool SepararTelefoneNacional(const QString& fone, QString& ddd, QString& numero);

// ---- Text routines ------------------------------------------------------------

// The characters '0' to '9' of the text, in order.
QString SomenteNumeros(const QString& texto);
// How often sub occurs in texto, left to right without overlap, case
// sensitive ("aa" in "aaa" is 1). 0 when either text is empty.
int ContarOcorrencias(const QString& sub, const QString& texto);
// The text without any of . - / \ ( ) * | [ ] , + = _ & $ % ^ @ ~ ! " : ; < > ?
QString RemoverCaracteresEspeciais(const QString& texto);
// "DELIVERY"/"MARKETPLACE" -> "E", "PICKUP" -> "R", else "" (a to z upper-cased).
QString TipoEntregaSigla(const QString& tipo);
// "DELIVERY"/"MARKETPLACE" -> "ENTREGAR", "PICKUP" -> "VEM BUSCAR", else "".
QString TipoEntregaDescricao(const QString& tipo);
// Two-letter code (UF) of a Brazilian state name. Shorter than 3 characters:
// the text upper-cased (a to z only). The ISO 3166-2 form "BR-SP" (any case)
// gives its two letters when they name a state. Otherwise the name compared
// upper-cased the same way (accented letters unchanged); no match gives ""
// (an empty text, never a null one).
QString SiglaEstado(const QString& estado);
// Only the letters a to z are upper-cased; every other character stays.
QString MaiusculasAscii(const QString& texto);
// The first n UTF-16 units of the text, one less when the cut would split a
// character outside the BMP (an emoji): a cut name never ends in half a
// character. A negative n keeps the whole text.
QString CortarTexto(const QString& texto, int n);
// The customer's name as every marketplace stores it in CLIENTE and shows it
// on the list card: its first kTamanhoNomeCliente characters (the column is
// wider).
inline constexpr int kTamanhoNomeCliente = 44;
inline QString NomeCliente(const QString& nome) { return CortarTexto(nome, kTamanhoNomeCliente); }
// This PC's name as the print-server choice uses it; "" when unknown.
QString NomeComputador();

// ---- Lookups ------------------------------------------------------------------

// produtos.TIPO of the live product (DEL='N') whose CODPERS is codigo; "X" when
// there is none (the code the order check reports as unrecognised).
QString BuscarTipoProduto(TDbConnection& conn, const QString& codigo);
// produtos.PRODMODO of the first product whose CODPERS is the decimal text of
// codPers, also written with leading zeros (FormasCodigoInteiro; deleted
// products included); "" when there is none. The code is bound as text, so
// the CODPERS index serves the look-up.
QString BuscarProdModo(TDbConnection& conn, int codPers);
// Same, for a code received as text: a text that is not an integer gives "".
QString BuscarProdModo(TDbConnection& conn, const QString& codPers);

// The texts a code read as a whole number may be written with in CODPERS:
// the number's decimal text, then that text with leading zeros up to largura
// characters (at most the column's 50): "12" with largura 4 gives "12",
// "012", "0012"; "007" gives "7", "07", "007", "0007". A negative number gives
// its text alone; a code that is no whole number gives an empty list.
QStringList FormasCodigoInteiro(const QString& codigo, int largura);
// The length of the longest CODPERS that starts with a zero (0 when there is
// none), read through the index and kept for a minute per database
// (TLargurasCodigos).
int LarguraCodigosComZeros(TDbConnection& conn);
// The lengths LarguraCodigosComZeros keeps, per database: the one in use
// (TEmUso) belongs to the application object (core/orders/Lembrancas.h).
// Callable from any thread.
class TLargurasCodigos {
public:
  // The length kept for the database, while it is still valid.
  std::optional<int> Valida(const QString& banco) const;
  // Keeps the length read for the database for validadeMs.
  void Guardar(const QString& banco, int largura, qint64 validadeMs);

private:
  struct TLargura {
    int Largura = 0;
    QDeadlineTimer Validade;
  };
  mutable QMutex FLock;
  QHash<QString, TLargura> FLarguras;
};
// A code read as a whole number as a bound IN list of its written forms
// (FormasCodigoInteiro up to LarguraCodigosComZeros): the list's text
// "(:<prefixo>0,:<prefixo>1,...)" and the values of those names.
struct TListaCodigos {
  QString Lista;
  QVariantMap Valores;
};
TListaCodigos ListaCodigoInteiro(TDbConnection& conn, int codigo, const QString& prefixo);

// The statements of the look-ups above and of the pricing's item read (the
// index check runs them under EXPLAIN).
extern const QString SqlTipoProduto;   // :codpers
extern const QString SqlProdModo;      // :codpers
extern const QString SqlLarguraCodigosComZeros;
// :codmov; a flavour's code also found written with leading zeros up to
// largura characters (LarguraCodigosComZeros).
QString SqlItensPreco(int largura);
// tipospagamento.TIPO mapped by integracaotipospag to a platform's payment
// code (first mapping row); "" when the platform does not map the code.
QString GetTipoPagamento(TDbConnection& conn, const QString& codePagamento, const QString& plataforma);

// ---- Order writing --------------------------------------------------------------

// Multi-flavour pricing of the item rows of order codMov (ifoodmovimento.COD),
// after they were written with each flavour at its full price. Under a main
// item of PRODMODO "M" each priced flavour is split by the number of priced
// flavours; each CALCPRECOPROD 'S' row then gets its flavours' maximum ("S") or
// sum ("M") plus its additionals. Never throws: on any failure the order's rows
// stay as they were and a log row is written.
// sabores: the integers of the flavour products that count, when the order's
// product read has them (then the catalogue is not read again); nullptr: they
// are found in the catalogue.
void CalcularValorSabores(TDbConnection& conn, int codMov, const QSet<QString>* sabores = nullptr);
// Composed pricing: each CALCPRECOPROD 'S' row gets the sum of its priced
// flavours times their quantity, plus its additionals. Throws TDatabaseError;
// on failure the order's rows stay as they were.
void CalcularValorComposicao(TDbConnection& conn, int codMov);
