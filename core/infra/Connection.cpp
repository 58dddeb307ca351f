#include "core/infra/Connection.h"

#include "core/infra/Errors.h"
#include "core/infra/Installation.h"

#include "core/infra/Clock.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <QSqlDriver>
#include <QSqlError>
#include <atomic>
#include <cmath>
#include <QDateTime>
#include <QLocale>
#include <vector>

namespace {
std::atomic<quint64> gConnectionSerial{0};
QMutex gServerLock;
QString gServer;
}  // namespace

QString IPServer() {
  QMutexLocker l(&gServerLock);
  return gServer;
}

void DefinirIPServer(const QString& server) {
  QMutexLocker l(&gServerLock);
  gServer = server;
}

QVariant NuloTexto() { return QVariant(QMetaType::fromType<QString>()); }

void LancarErroBanco(const QSqlError& error, const QString& context) {
  QString msg = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  if (msg.trimmed().isEmpty()) msg = error.driverText();
  if (!context.isEmpty()) msg = context + ": " + msg;
  throw TDatabaseError(msg, error.nativeErrorCode());
}

// The program's connections to the server, shared by its threads: a step
// takes one (an idle one when there is one, else a new one while the cap
// allows) and gives it back when its handle goes. A connection is lent to
// one step at a time.
struct TPoolConexoes {
  std::mutex Lock;
  std::condition_variable Devolvida;
  // Idle, the one given back last at the end (taken first, so that the
  // others grow old and close).
  std::vector<std::unique_ptr<TDbConnection>> Livres;
  int Existentes = 0;  // lent and idle
  std::unordered_map<std::thread::id, int> PorThread;  // lent, per thread

  static TPoolConexoes& Instancia() {
    // Never destroyed: threads may give connections back until the process ends.
    static TPoolConexoes* pool = new TPoolConexoes();
    return *pool;
  }
  // Under the lock: the idle connections past their minute, and those over
  // the number kept idle, taken out to be closed outside it.
  std::vector<std::unique_ptr<TDbConnection>> RetirarVencidas(qint64 agora, int manter) {
    std::vector<std::unique_ptr<TDbConnection>> fora;
    const qint64 limite = TConnection::kOciosaMaxSeg * 1000;
    for (auto it = Livres.begin(); it != Livres.end();) {
      const qint64 ociosa = agora - (*it)->FDevolvidaEm;
      if (Livres.end() - it > manter || ociosa < 0 || ociosa >= limite) {
        fora.push_back(std::move(*it));
        it = Livres.erase(it);
      } else {
        ++it;
      }
    }
    return fora;
  }
  // Closes connections taken out of the pool, outside its lock (each one
  // counts itself out as it goes).
  static void Fechar(std::vector<std::unique_ptr<TDbConnection>>& fora) {
    for (auto& c : fora) c.reset();
    fora.clear();
  }
  void Saiu(TDbConnection&) {
    std::lock_guard l(Lock);
    --Existentes;
    Devolvida.notify_all();
  }
};

namespace {

qint64 AgoraMs() { return TInstante::DeMs(0).msecsTo(TClock::Monotonico()); }

// A step that holds no connection waits for one given back (its holders do
// not wait on it); a step nested in another on its thread waits only briefly
// and then fails as a refused connect does, so that two steps that each hold
// one and want another never wait for each other.
constexpr int kEsperaPrimeiraMs = 30000;
constexpr int kEsperaAninhadaMs = 2000;

std::atomic_bool gEmQueda{false};
std::atomic_bool gQuedaAvisada{false};

// When the server last refused a new connection (monotonic ms). A connection
// kept idle that still works says nothing of new ones: while the server has
// refused one within kRecusaRecenteMs (longer than the slowest regular pass,
// the 30 s order poll), taking a kept one does not end the outage, so a server at
// its connection limit leaves one log row, not one per pass that found a kept
// connection first. A new connection the server takes ends it at once.
constexpr qint64 kRecusaRecenteMs = 45000;
constexpr qint64 kSemRecusa = std::numeric_limits<qint64>::min();
std::atomic<qint64> gUltimaRecusa{kSemRecusa};

bool RecusaRecente() {
  const qint64 ultima = gUltimaRecusa.load(std::memory_order_relaxed);
  if (ultima == kSemRecusa) return false;
  const qint64 desde = AgoraMs() - ultima;
  return desde >= 0 && desde < kRecusaRecenteMs;
}

QString Destino(const QString& banco) {
  return banco + '|' + QString::number(Instalacao::PortaBanco()) + '|' + Instalacao::NomeBanco() + '|' +
         Instalacao::UsuarioBanco() + '|' +
         QString::fromLatin1(
             QCryptographicHash::hash(Instalacao::SenhaBanco().toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Client errors that mean the server cannot be reached or the connection to
// it is gone.
// Too many connections (1040, 1203 for the user's own limit) is a refused
// connect like the others.
bool CodigoSemServidor(const QString& c) {
  return c == "2006" || c == "2013" || c == "2055" || c == "2002" || c == "2003" || c == "2005" || c == "1040" ||
         c == "1203";
}

bool ConexaoPerdida(const QSqlError& e) { return CodigoSemServidor(e.nativeErrorCode()); }

bool Repetivel(const QString& sql) {
  qsizetype i = 0;
  while (i < sql.size() && (sql[i].isSpace() || sql[i] == '(')) ++i;
  return sql.mid(i, 6).compare(QLatin1String("select"), Qt::CaseInsensitive) == 0;
}

bool ValorNulo(const QVariant& v) {
  if (v.isNull()) return true;
  switch (v.typeId()) {
    case QMetaType::QString: return static_cast<const QString*>(v.constData())->isNull();
    case QMetaType::QByteArray: return static_cast<const QByteArray*>(v.constData())->isNull();
    case QMetaType::QDateTime: return !static_cast<const QDateTime*>(v.constData())->isValid();
    case QMetaType::QDate: return !static_cast<const QDate*>(v.constData())->isValid();
    case QMetaType::QTime: return !static_cast<const QTime*>(v.constData())->isValid();
    default: return false;
  }
}

QString Hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }

QString Literal(const QVariant& v) {
  if (ValorNulo(v)) return QStringLiteral("NULL");
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return v.toString();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      if (!std::isfinite(d)) throw TDatabaseError("Valor numérico inválido para o banco de dados", "0");
      return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return b.isEmpty() ? QStringLiteral("''") : "X'" + Hex(b) + '\'';
    }
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      return '\'' + dt.date().toString(Qt::ISODate) + ' ' + dt.time().toString("HH:mm:ss.zzz") + '\'';
    }
    case QMetaType::QDate:
      return '\'' + v.toDate().toString(Qt::ISODate) + '\'';
    case QMetaType::QTime:
      return '\'' + v.toTime().toString("HH:mm:ss.zzz") + '\'';
    default: {
      const QString t = v.toString();
      return t.isEmpty() ? QStringLiteral("''") : "_utf8mb4 X'" + Hex(t.toUtf8()) + '\'';
    }
  }
}

bool InicioDeNome(QChar c) { return c.isLetter() || c == '_'; }
bool ParteDeNome(QChar c) { return c.isLetterOrNumber() || c == '_'; }

}  // namespace

bool ErroDeConcorrencia(const TDatabaseError& e) { return e.Code() == "1213" || e.Code() == "1205"; }

bool ErroSemServidor(const TDatabaseError& e) { return CodigoSemServidor(e.Code()); }

bool RegistrarFalha(const std::exception& e) {
  const auto* banco = dynamic_cast<const TDatabaseError*>(&e);
  return !banco || !ErroSemServidor(*banco) || TConnection::PrimeiroAvisoQueda();
}

QString MontarSql(const QString& sql, const QVariantList& posicionais, const QVariantMap& nomeados) {
  QString out;
  out.reserve(sql.size() + posicionais.size() * 8 + nomeados.size() * 16);
  qsizetype proximo = 0;
  const qsizetype n = sql.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      // A quoted text or name, copied as it stands (backslash escapes and
      // doubled quotes included).
      qsizetype j = i + 1;
      while (j < n) {
        if (sql[j] == '\\' && c != '`' && j + 1 < n) {
          j += 2;
          continue;
        }
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      j = std::min(n, j + 1);
      out += QStringView(sql).mid(i, j - i);
      i = j;
    } else if ((c == '-' && i + 2 < n && sql[i + 1] == '-' && sql[i + 2].isSpace()) || c == '#') {
      qsizetype j = sql.indexOf('\n', i);
      if (j < 0) j = n;
      out += QStringView(sql).mid(i, j - i);
      i = j;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
      j = j < 0 ? n : j + 2;
      out += QStringView(sql).mid(i, j - i);
      i = j;
    } else if (c == '?') {
      out += proximo < posicionais.size() ? Literal(posicionais[proximo]) : QStringLiteral("NULL");
      ++proximo;
      ++i;
    } else if (c == ':' && i + 1 < n && InicioDeNome(sql[i + 1]) && (i == 0 || sql[i - 1] != ':')) {
      qsizetype j = i + 1;
      while (j < n && ParteDeNome(sql[j])) ++j;
      const QString nome = sql.mid(i, j - i);
      auto it = nomeados.constFind(nome);
      if (it == nomeados.constEnd()) it = nomeados.constFind(nome.mid(1));
      out += it == nomeados.constEnd() ? QStringLiteral("NULL") : Literal(*it);
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

TDbConnection::TDbConnection(QString name, QString server)
    : FName(std::move(name)), FServer(std::move(server)) {
  FDb = QSqlDatabase::addDatabase("QMYSQL", FName);
}

TDbConnection::~TDbConnection() {
  // Idle in the pool it belongs to no thread: the closing thread takes it.
  if (QObject* driver = FDb.driver(); driver && !driver->thread()) driver->moveToThread(QThread::currentThread());
  if (FDb.isOpen()) FDb.close();
  FDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(FName);
  if (FDoPool) TPoolConexoes::Instancia().Saiu(*this);
}

void TDbConnection::Open() {
  if (FDb.isOpen()) return;
  FLimitePacote = 0;  // a new session reads it again
  if (!FDb.open()) {
    const QSqlError e = FDb.lastError();
    FDb.close();
    gEmQueda = true;
    if (ConexaoPerdida(e)) gUltimaRecusa = AgoraMs();
    LancarErroBanco(e);
  }
  FPerdida = false;
  gUltimaRecusa = kSemRecusa;
  TConnection::BancoRespondeu();
}

bool TDbConnection::IsOpen() const { return FDb.isOpen(); }

QSqlDatabase& TDbConnection::Db() {
  Open();
  return FDb;
}

void TDbConnection::Reabrir() {
  FDb.close();
  FLimitePacote = 0;
  FEmTransacao = false;
  FTravas = 0;
  Open();
}

void TDbConnection::NotarErro(const QSqlError& error) {
  if (ConexaoPerdida(error)) FPerdida = true;
}

namespace {
std::atomic<TObservadorSql*> gObservador{nullptr};
}  // namespace

void TObservadorSql::Definir(TObservadorSql* observador) { gObservador = observador; }

void TObservadorSql::Notificar(const QString& sql) {
  if (TObservadorSql* o = gObservador.load(std::memory_order_relaxed)) o->Enviado(sql);
}

QSqlQuery TDbConnection::Enviar(const QString& sql) {
  TObservadorSql::Notificar(sql);
  Open();
  const bool primeiro = FEnviados++ == 0;
  {
    QSqlQuery q(FDb);
    q.setForwardOnly(true);
    if (q.exec(sql)) return q;
    const QSqlError e = q.lastError();
    const bool repetir = ConexaoPerdida(e) && primeiro && FReaproveitada && !FEmTransacao && FTravas == 0 &&
                         Repetivel(sql);
    if (!repetir) {
      NotarErro(e);
      LancarErroBanco(e);
    }
  }
  try {
    Reabrir();
  } catch (...) {
    FPerdida = true;
    throw;
  }
  QSqlQuery q(FDb);
  q.setForwardOnly(true);
  if (!q.exec(sql)) {
    NotarErro(q.lastError());
    LancarErroBanco(q.lastError());
  }
  return q;
}

QSqlQuery TDbConnection::Exec(const QString& sql, const QVariantMap& params) {
  return Enviar(params.isEmpty() ? MontarSql(sql, {}) : MontarSql(sql, {}, params));
}

QSqlQuery TDbConnection::ExecPosicional(const QString& sql, const QVariantList& valores) {
  return Enviar(MontarSql(sql, valores));
}

QVariant TDbConnection::Scalar(const QString& sql, const QVariantMap& params) {
  QSqlQuery q = Exec(sql, params);
  return q.next() ? q.value(0) : QVariant();
}

namespace {
std::atomic<qint64> gLimitePacoteLido{0};
}  // namespace

void TDbConnection::LimitarPacoteLido(qint64 bytes) { gLimitePacoteLido = std::max<qint64>(0, bytes); }

qint64 TDbConnection::LimitePacote() {
  if (FLimitePacote > 0) return FLimitePacote;
  qint64 pacote = Scalar("select @@max_allowed_packet").toLongLong();
  if (pacote <= 0) throw TDatabaseError("max_allowed_packet ilegível", "0");
  if (const qint64 limite = gLimitePacoteLido.load(); limite > 0) pacote = std::min(pacote, limite);
  // Read after the statement: a connection opened again on the way reads it
  // for its own session.
  FLimitePacote = pacote;
  return pacote;
}

int TDbConnection::ExecAffected(const QString& sql, const QVariantMap& params) {
  return Exec(sql, params).numRowsAffected();
}

void TDbConnection::BeginTransaction() {
  TObservadorSql::Notificar(QStringLiteral("BEGIN"));
  Open();
  const bool primeiro = FEnviados++ == 0;
  if (!FDb.transaction()) {
    const QSqlError e = FDb.lastError();
    bool ok = false;
    if (ConexaoPerdida(e) && primeiro && FReaproveitada && FTravas == 0) {
      try {
        Reabrir();
        ok = FDb.transaction();
      } catch (...) {
        FPerdida = true;
        throw;
      }
    }
    if (!ok) {
      const QSqlError ultimo = FDb.lastError().isValid() ? FDb.lastError() : e;
      NotarErro(ultimo);
      LancarErroBanco(ultimo, "BEGIN");
    }
  }
  FEmTransacao = true;
}

void TDbConnection::Commit() {
  TObservadorSql::Notificar(QStringLiteral("COMMIT"));
  if (!FDb.commit()) {
    NotarErro(FDb.lastError());
    LancarErroBanco(FDb.lastError(), "COMMIT");
  }
  FEmTransacao = false;
}

void TDbConnection::Rollback() {
  if (FDb.isOpen() && !FDb.rollback()) NotarErro(FDb.lastError());
  // A failed rollback leaves the connection marked lost (or the server
  // rolls back when the connection closes).
  FEmTransacao = FEmTransacao && FPerdida;
}

void TDevolucaoConexao::operator()(TDbConnection* conn) const noexcept {
  if (!conn) return;
  std::unique_ptr<TDbConnection> dono(conn);
  TPoolConexoes& pool = TPoolConexoes::Instancia();
  std::vector<std::unique_ptr<TDbConnection>> fora;
  {
    std::lock_guard l(pool.Lock);
    if (conn->FDoPool) {
      auto it = pool.PorThread.find(conn->FEmprestadaA);
      if (it != pool.PorThread.end() && --it->second <= 0) pool.PorThread.erase(it);
    }
    // Kept only when the next step can start on it as on a new one.
    if (conn->FDoPool && conn->IsOpen() && !conn->FPerdida && !conn->FEmTransacao && conn->FTravas == 0) {
      try {
        // Idle, it belongs to no thread until the next step takes it.
        if (QObject* driver = conn->FDb.driver(); driver && driver->thread() == QThread::currentThread())
          driver->moveToThread(nullptr);
        conn->FDevolvidaEm = AgoraMs();
        pool.Livres.push_back(std::move(dono));
      } catch (...) {
      }
    }
    fora = pool.RetirarVencidas(AgoraMs(), TConnection::kMaxOciosas);
    pool.Devolvida.notify_all();
  }
  dono.reset();  // closed outside the lock
  TPoolConexoes::Fechar(fora);
}

TDbConnectionPtr TConnection::CreateConnection(const QString& banco) {
  const QString destino = Destino(banco);
  TPoolConexoes& pool = TPoolConexoes::Instancia();
  const std::thread::id eu = std::this_thread::get_id();
  std::vector<std::unique_ptr<TDbConnection>> fora;
  std::unique_ptr<TDbConnection> achada;
  {
    std::unique_lock l(pool.Lock);
    const auto tem = pool.PorThread.find(eu);
    const bool aninhada = tem != pool.PorThread.end() && tem->second > 0;
    const int teto = aninhada ? kMaxConexoes : kMaxPrimeiras;
    const auto prazo = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(aninhada ? kEsperaAninhadaMs : kEsperaPrimeiraMs);
    for (;;) {
      auto vencidas = pool.RetirarVencidas(AgoraMs(), kMaxOciosas);
      std::move(vencidas.begin(), vencidas.end(), std::back_inserter(fora));
      // The idle one given back last; one for another server or settings
      // (or that lost its server) is closed.
      while (!pool.Livres.empty() && !achada) {
        std::unique_ptr<TDbConnection> c = std::move(pool.Livres.back());
        pool.Livres.pop_back();
        if (c->FDestino == destino && c->IsOpen() && !c->FPerdida)
          achada = std::move(c);
        else
          fora.push_back(std::move(c));
      }
      if (achada) break;
      // A connection about to close still counts: it leaves the cap when closed.
      if (pool.Existentes < teto) {
        ++pool.Existentes;
        break;
      }
      if (pool.Devolvida.wait_until(l, prazo) == std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= prazo) {
        l.unlock();
        TPoolConexoes::Fechar(fora);
        gEmQueda = true;
        throw TDatabaseError("Nenhuma conexão livre com o banco de dados (limite de " +
                                 QString::number(aninhada ? kMaxConexoes : kMaxPrimeiras) + " conexões do programa)",
                             "1040");
      }
    }
    ++pool.PorThread[eu];
  }
  TPoolConexoes::Fechar(fora);
  if (achada) {
    if (QObject* driver = achada->FDb.driver(); driver && !driver->thread())
      driver->moveToThread(QThread::currentThread());
    achada->FReaproveitada = true;
    achada->FEnviados = 0;
    achada->FEmprestadaA = eu;
    // A step has a connection again: the outage is over unless the server
    // still refuses new ones.
    if (!RecusaRecente()) TConnection::BancoRespondeu();
    return TDbConnectionPtr(achada.release());
  }
  TDbConnectionPtr conn;
  try {
    const QString name = QString("trevalin-%1").arg(++gConnectionSerial);
    conn.reset(new TDbConnection(name, banco));
  } catch (...) {
    std::lock_guard l(pool.Lock);
    --pool.Existentes;
    if (--pool.PorThread[eu] <= 0) pool.PorThread.erase(eu);
    pool.Devolvida.notify_all();
    throw;
  }
  conn->FDoPool = true;
  conn->FEmprestadaA = eu;
  CarregarConfig(*conn, banco);
  conn->FDestino = destino;
  return conn;
}

namespace {
class TFabricaConexoesPadrao final : public IConnectionFactory {
public:
  TDbConnectionPtr Conexao() override { return TConnection::CreateConnection(IPServer()); }
};
}  // namespace

IConnectionFactory& FabricaConexoesPadrao() {
  static TFabricaConexoesPadrao fabrica;
  return fabrica;
}

void TConnection::CarregarConfig(TDbConnection& conn, const QString& banco) {
  QSqlDatabase& db = conn.FDb;
  db.setHostName(banco);
  db.setPort(Instalacao::PortaBanco());
  db.setDatabaseName(Instalacao::NomeBanco());
  db.setUserName(Instalacao::UsuarioBanco());
  db.setPassword(Instalacao::SenhaBanco());
  // A server that does not answer must not hold a worker for minutes.
  db.setConnectOptions("MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=30;MYSQL_OPT_WRITE_TIMEOUT=30");
}

void TConnection::FecharOciosas() {
  TPoolConexoes& pool = TPoolConexoes::Instancia();
  std::vector<std::unique_ptr<TDbConnection>> fora;
  {
    std::lock_guard l(pool.Lock);
    fora = pool.RetirarVencidas(AgoraMs(), kMaxOciosas);
  }
  TPoolConexoes::Fechar(fora);
}

void TConnection::FecharConexoesOciosas() {
  TPoolConexoes& pool = TPoolConexoes::Instancia();
  std::vector<std::unique_ptr<TDbConnection>> fora;
  {
    std::lock_guard l(pool.Lock);
    fora = std::move(pool.Livres);
    pool.Livres.clear();
  }
  TPoolConexoes::Fechar(fora);
}

int TConnection::ConexoesOciosas() {
  TPoolConexoes& pool = TPoolConexoes::Instancia();
  std::lock_guard l(pool.Lock);
  return int(pool.Livres.size());
}

int TConnection::ConexoesExistentes() {
  TPoolConexoes& pool = TPoolConexoes::Instancia();
  std::lock_guard l(pool.Lock);
  return pool.Existentes;
}

void TConnection::BancoRespondeu() {
  if (gEmQueda.load(std::memory_order_relaxed)) {
    gEmQueda = false;
    gQuedaAvisada = false;
  }
}

bool TConnection::PrimeiroAvisoQueda() {
  gEmQueda = true;  // the next statement that succeeds ends it
  return !gQuedaAvisada.exchange(true);
}

TTravaNomeada::TTravaNomeada(TDbConnection& conn, const QString& prefixo, const QString& chave, int segundos)
    : FConn(conn),
      FNome(prefixo + QString::fromLatin1(QCryptographicHash::hash(chave.toUtf8(), QCryptographicHash::Md5).toHex())) {
  const QVariant r = FConn.Scalar("SELECT GET_LOCK(:n, :t)", {{":n", FNome}, {":t", segundos}});
  FObtida = !r.isNull() && r.toInt() == 1;
  if (FObtida) ++FConn.FTravas;
}

TTravaNomeada::~TTravaNomeada() {
  if (!FObtida) return;
  try {
    FConn.Exec("SELECT RELEASE_LOCK(:n)", {{":n", FNome}});
    // A release that failed leaves the count up: the connection is closed
    // instead of kept, and the server drops the lock with it.
    if (FConn.FTravas > 0) --FConn.FTravas;
  } catch (...) {
  }
}
