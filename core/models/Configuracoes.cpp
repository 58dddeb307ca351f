/*
 * Loads and saves the marketplace settings pages. Each declared field is kept, according to its
 * Guarda, in Setup.ini, in the single configplataformas row (COD=1), or in its marketplace's
 * configplataforma row. Ciphered fields are read back in clear and ciphered before any write.
 * Paginas builds the sorted page list that both Carregar and Salvar take. Salvar reads back what
 * was stored, writes both tables in one transaction, then writes Setup.ini, then drops the token
 * of each marketplace whose stored fields changed, and finally reloads the configuration.
 */
#include "core/models/Configuracoes.h"

#include <optional>

#include "core/infra/Connection.h"
#include "core/infra/SetupIni.h"
#include "core/infra/Crypto.h"
#include "core/infra/Errors.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/app/Startup.h"
#include "core/app/State.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace TConfiguracoesPlataformas {

namespace {

using G = TGuardaCampoConfig;

// ChecagemComandas fields are stored as "S"/"N" switches, just like Caixa.
bool EhCaixa(const TCampoConfig& campo) {
  return campo.Tipo == TTipoCampoConfig::Caixa || campo.Tipo == TTipoCampoConfig::ChecagemComandas;
}

// The fields of the pages kept in one place, each with its page.
struct TCampoGuardado {
  const TPaginaPlataforma* Pagina;
  const TCampoConfig* Campo;
};
// Fields without a Nome are skipped, since Campos is keyed by it. The pointers point into paginas,
// so the list must not outlive it or see it resized.
std::vector<TCampoGuardado> Guardados(const TPaginasConfig& paginas, G guarda) {
  std::vector<TCampoGuardado> l;
  for (const TPaginaPlataforma& p : paginas)
    for (const TCampoConfig& campo : p.Pagina.Campos)
      if (campo.Guarda == guarda && !campo.Nome.isEmpty()) l.push_back({&p, &campo});
  return l;
}

// A missing column reads as empty instead of failing.
QString Texto(const QSqlQuery& q, const QString& coluna) {
  const int i = q.record().indexOf(coluna);
  return i < 0 ? QString() : q.value(i).toString();
}

// A ciphered field as stored, read back in clear; unreadable: left empty (and logged).
void Decifrar(const TCampoGuardado& g, TConfiguracoes& c) {
  // operator[] adds an empty entry when the name is absent. An empty value stays empty without
  // calling Criptografar.
  QString& valor = c.Campos[g.Campo->Nome];
  if (valor.isEmpty()) return;
  try {
    valor = Criptografar("D", valor);
  } catch (const TError& e) {
    // The value is cleared rather than kept garbled. GravarLogSeguro never throws, so loading goes
    // on with the other fields.
    valor.clear();
    GravarLogSeguro("",
                    "Configurações | " + g.Campo->Rotulo + " do " + g.Pagina->Nome + " ilegível: " + e.Message(),
                    "", "QT");
  }
}

void LerTabelas(const TPaginasConfig& paginas, TDbConnection& conn, TConfiguracoes& c) {
  // Only row COD=1 is read; without it, these fields and both times keep their defaults.
  QSqlQuery q = conn.Exec("select * from configplataformas where COD=1");
  if (q.next()) {
    // Both times come from the one TEMPODELIVERY column, and GravarConfigplataformas writes back
    // TempoBuscar only.
    c.TempoEntrega = c.TempoBuscar = Texto(q, "TEMPODELIVERY").toInt();
    for (const TCampoGuardado& g : Guardados(paginas, G::Configplataformas)) {
      c.Campos[g.Campo->Nome] = Texto(q, g.Campo->Chave);
      if (g.Campo->Cifrado) Decifrar(g, c);
    }
  }
  // Each code's own configplataforma row.
  for (const TPaginaPlataforma& p : paginas) {
    std::vector<TCampoGuardado> campos;
    // The fields are matched to this page by address, which works because Guardados walks the same
    // paginas.
    for (const TCampoGuardado& g : Guardados(paginas, G::Configplataforma))
      if (g.Pagina == &p) campos.push_back(g);
    if (campos.empty()) continue;
    QStringList colunas;
    for (const TCampoGuardado& g : campos) colunas << g.Campo->Chave;
    // Column names are spliced in from the declarations; only the marketplace code is bound.
    QSqlQuery linha = conn.Exec("select " + colunas.join(", ") + " from configplataforma where PLATAFORMA=:p",
                                {{":p", p.Codigo}});
    if (!linha.next()) continue;
    // Value i belongs to campos[i] because the columns were selected in that order.
    for (size_t i = 0; i < campos.size(); ++i) c.Campos[campos[i].Campo->Nome] = linha.value(int(i)).toString();
    for (const TCampoGuardado& g : campos)
      if (g.Campo->Cifrado) Decifrar(g, c);
  }
}

// A field's value as it is stored (ciphered where declared so). A value
// that cannot be ciphered (no key) is refused naming the field and its
// marketplace.
QString Guardado(const TConfiguracoes& c, const TCampoGuardado& g) {
  const TCampoConfig& campo = *g.Campo;
  const QString valor = c.Valor(campo.Nome);
  // An empty value is stored empty and never ciphered.
  if (!campo.Cifrado || valor.isEmpty()) return valor;
  try {
    return Criptografar("C", valor);
  } catch (const std::exception& e) {
    // The label is preferred for the message, and the page's code stands in when the page has no
    // name.
    const QString nome = campo.Rotulo.isEmpty() ? campo.Nome : campo.Rotulo;
    throw TError(QString::fromUtf8("O campo \"%1\" do %2 não pode ser guardado cifrado: %3")
                     .arg(nome, g.Pagina->Nome.isEmpty() ? g.Pagina->Codigo : g.Pagina->Nome,
                          QString::fromUtf8(e.what())));
  }
}

// The configplataformas update, its values bound.
void GravarConfigplataformas(const TConfiguracoes& c, const std::vector<TCampoGuardado>& campos,
                             const QVariantList& valores, TDbConnection& conn) {
  QVariantMap p{{":tempo", QString::number(c.TempoBuscar)}};
  QString sets = "TEMPODELIVERY=:tempo";
  for (size_t i = 0; i < campos.size(); ++i) {
    const QString marca = ":c" + QString::number(i);
    sets += ", " + campos[i].Campo->Chave + "=" + marca;
    p[marca] = valores[int(i)];
  }
  // The row is created first so the update always finds it. Values are bound as :c0, :c1 and so
  // on, in field order.
  if (conn.Scalar("select COD from configplataformas where COD=1").isNull())
    conn.Exec("insert into configplataformas (COD) values (1)");
  conn.Exec("update configplataformas set " + sets + " where COD=1", p);
}

// One code's configplataforma row, inserted when it is not there yet.
void GravarLinha(const QString& codigo, const std::vector<TCampoGuardado>& campos, const QVariantList& valores,
                 TDbConnection& conn) {
  QVariantMap p{{":p", codigo}};
  QStringList colunas, marcas, sets;
  for (size_t i = 0; i < campos.size(); ++i) {
    const QString marca = ":c" + QString::number(i);
    colunas << campos[i].Campo->Chave;
    marcas << marca;
    sets << campos[i].Campo->Chave + "=" + marca;
    p[marca] = valores[int(i)];
  }
  // A code with no row gets an insert carrying all its columns; otherwise its row is updated in
  // place.
  if (conn.Scalar("select COD from configplataforma where PLATAFORMA=:p", {{":p", codigo}}).isNull())
    conn.Exec("insert into configplataforma (PLATAFORMA, " + colunas.join(", ") + ") values (:p, " +
                  marcas.join(", ") + ")",
              p);
  else
    conn.Exec("update configplataforma set " + sets.join(", ") + " where PLATAFORMA=:p", p);
}

void GravarTabelas(const TConfiguracoes& c, const TPaginasConfig& paginas, TDbConnection& conn) {
  // Cipher first: a failure here must not leave half a save behind.
  const std::vector<TCampoGuardado> tabela = Guardados(paginas, G::Configplataformas);
  QVariantList valoresTabela;
  for (const TCampoGuardado& g : tabela) valoresTabela << Guardado(c, g);
  // There is one slot per page, indexed by the field's page pointer minus paginas.data(). This
  // holds only because the pointers point into this same contiguous paginas.
  std::vector<std::pair<std::vector<TCampoGuardado>, QVariantList>> linhas(paginas.size());
  for (const TCampoGuardado& g : Guardados(paginas, G::Configplataforma)) {
    auto& [campos, valores] = linhas[size_t(g.Pagina - paginas.data())];
    campos.push_back(g);
    valores << Guardado(c, g);
  }
  // Any exception rolls back both tables and is rethrown, so Salvar then writes neither Setup.ini
  // nor drops any token.
  conn.BeginTransaction();
  try {
    GravarConfigplataformas(c, tabela, valoresTabela, conn);
    for (size_t i = 0; i < paginas.size(); ++i)
      if (!linhas[i].first.empty()) GravarLinha(paginas[i].Codigo, linhas[i].first, linhas[i].second, conn);
    conn.Commit();
  } catch (...) {
    conn.Rollback();
    throw;
  }
}

}  // namespace

TPaginasConfig Paginas(const QStringList& codigos, const TDeclaracoesPlataformas& declaracoes) {
  TPaginasConfig paginas;
  for (const QString& codigo : codigos) {
    // Only a marketplace whose declaration has a page title gets a page.
    TAcoesPlataforma a = declaracoes(codigo);
    if (!a.Configuracao.Titulo.isEmpty()) paginas.push_back({codigo, a.Nome, std::move(a.Configuracao)});
  }
  // stable_sort keeps the order of codigos among pages with the same Lugar.
  std::stable_sort(paginas.begin(), paginas.end(), [](const TPaginaPlataforma& x, const TPaginaPlataforma& y) {
    return x.Pagina.Lugar < y.Pagina.Lugar;
  });
  return paginas;
}

TConfiguracoes Carregar(const TPaginasConfig& paginas, IConnectionFactory& banco) {
  TConfiguracoes c;
  c.AlarmePedido = SetupIni::AlarmePedido();
  for (const TCampoGuardado& g : Guardados(paginas, G::Setup)) {
    const QString valor = SetupIni::Valor(g.Campo->Secao, g.Campo->Chave);
    // A switch reads anything other than "S" as "N", so a missing key shows as off.
    c.Campos[g.Campo->Nome] = EhCaixa(*g.Campo) ? (valor == "S" ? "S" : "N") : valor;
  }
  // The connection is taken only after the Setup.ini reads; a database failure throws out of
  // Carregar.
  auto conn = banco.Conexao();
  LerTabelas(paginas, *conn, c);
  return c;
}

void Salvar(const TConfiguracoes& c, const TPaginasConfig& paginas, TMainState& estado,
            TPlatformRegistry& plataformas, IConnectionFactory& banco) {
  // What was stored, to know whose credentials change.
  std::optional<TConfiguracoes> antes;
  try {
    antes = Carregar(paginas, banco);
  } catch (const std::exception&) {
    antes.reset();  // unreadable: every marketplace counts as changed
  }
  auto conn = banco.Conexao();
  // The tables are committed before Setup.ini is written. If a Setup.ini write throws, the tables
  // stay saved but no token is dropped and nothing is reloaded.
  GravarTabelas(c, paginas, *conn);

  SetupIni::DefinirAlarmePedido(c.AlarmePedido);
  for (const TCampoGuardado& g : Guardados(paginas, G::Setup))
    SetupIni::Gravar(g.Campo->Secao, g.Campo->Chave,
                     EhCaixa(*g.Campo) ? (c.Ligado(g.Campo->Nome) ? "S" : "N") : c.Valor(g.Campo->Nome));

  estado.HabilitarAlarmePedido = c.AlarmePedido;
  // A marketplace whose login, secret or store changed drops the token it
  // holds: the next token call asks for one with what was saved.
  for (const TPaginaPlataforma& p : paginas)
    for (const TCampoConfig& campo : p.Pagina.Campos)
      if (!campo.Nome.isEmpty() && !EhCaixa(campo) && campo.Guarda != G::Nenhum &&
          (!antes || antes->Valor(campo.Nome) != c.Valor(campo.Nome))) {
        plataformas.EsquecerToken(p.Codigo);
        break;
      }
  // The configuration is reloaded into plataformas over the same connection, so what was just
  // saved takes effect.
  CarregarConfiguracoes(*conn, plataformas);
}

}  // namespace TConfiguracoesPlataformas
