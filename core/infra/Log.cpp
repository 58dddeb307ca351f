#include "core/infra/Log.h"

#include "core/infra/IniFile.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/EmUso.h"
#include "core/infra/Errors.h"
#include "core/infra/Installation.h"
#include "core/infra/JsonTable.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <optional>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// A text cut to at most `caracteres` characters and `bytes` bytes of UTF-8,
// never inside a character (a surrogate pair stays whole).
QString CortarColuna(const QString& s, int caracteres, qint64 bytes) {
  int chars = 0, i = 0;
  qint64 usados = 0;
  for (; i < s.size(); ++i, ++chars) {
    if (caracteres > 0 && chars >= caracteres) break;
    const bool par = s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate();
    const char16_t u = s[i].unicode();
    const int tamanho = par ? 4 : (u < 0x80 ? 1 : (u < 0x800 ? 2 : 3));
    if (bytes > 0 && usados + tamanho > bytes) break;
    usados += tamanho;
    if (par) ++i;
  }
  return i >= s.size() ? s : s.left(i);
}

// Indents a JSON text by 4 spaces per level without touching the values' text,
// so numbers keep exactly the digits they came with. The indentation stops
// growing past kNiveisIndentados levels and the whole text stops at limite
// characters (empty then): a reply nested a thousand deep costs a few times
// its own size, never level x 4 spaces after every comma.
constexpr int kNiveisIndentados = 16;

QString Indentar(const QString& text, qsizetype limite) {
  QString out;
  out.reserve(std::min<qsizetype>(text.size() * 2, limite));
  int level = 0;
  bool inString = false, escaped = false;
  auto newline = [&] {
    out += '\n';
    out += QString(std::min(std::max(level, 0), kNiveisIndentados) * 4, ' ');
  };
  for (int i = 0; i < text.size(); ++i) {
    if (out.size() > limite) return {};
    const QChar c = text[i];
    if (inString) {
      out += c;
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c.isSpace()) continue;
    switch (c.unicode()) {
      case '"':
        inString = true;
        out += c;
        break;
      case '{':
      case '[': {
        out += c;
        // Empty containers stay on one line.
        int j = i + 1;
        while (j < text.size() && text[j].isSpace()) ++j;
        if (j < text.size() && (text[j] == '}' || text[j] == ']')) {
          out += text[j];
          i = j;
        } else {
          ++level;
          newline();
        }
        break;
      }
      case '}':
      case ']':
        --level;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out.size() > limite ? QString() : out;
}

QString NomeArquivoSeguro(QString name) {
  // Path separators, parent references and characters that file systems
  // refuse are replaced; the result stays recognisable.
  static const QRegularExpression bad(R"([\\/:*?"<>|\x00-\x1f])");
  name.replace(bad, "_");
  while (name.contains("..")) name.replace("..", "_");
  if (name.size() > 150) name = name.left(150);
  return name;
}

}  // namespace

namespace {

// The log writer's connection factory (InstalarConexoesLog); a new one counts
// as another destination.
std::mutex gFabricaLock;
IConnectionFactory* gFabrica = nullptr;
int gGeracaoFabrica = 0;

struct TLinhaLog {
  QString CodPedido, Info, StatusCode, Plataforma;
  QDateTime DataHora;
};

void EscreverStderr(const TLinhaLog& l, const QString& erro) noexcept {
  try {
    if (!erro.isEmpty()) std::fprintf(stderr, "[log] %s\n", qPrintable(erro));
    std::fprintf(stderr, "[%s] %s | %s | %s\n", qPrintable(l.Plataforma), qPrintable(l.CodPedido), qPrintable(l.Info),
                 qPrintable(l.StatusCode));
  } catch (...) {
  }
}

// The one writer of log rows: a thread of its own with a connection it keeps
// (opened again when it drops or when the installation points elsewhere), so
// a log row costs its caller no connection and never waits on the database.
// When the database refuses a row, the row goes to stderr.
class TEscritorLog {
public:
  static TEscritorLog& Instancia() {
    // Never destroyed: rows may be logged until the very end of the process;
    // the writer thread is stopped by the application's post routine.
    static TEscritorLog* escritor = new TEscritorLog();
    return *escritor;
  }

  void Enfileirar(TLinhaLog linha) {
    {
      std::lock_guard l(FLock);
      if (FEncerrado || FFila.size() >= kMaxFila) {
        // The writer is gone (process ending) or far behind: no row is held
        // back in memory without bound.
        EscreverStderr(linha, FEncerrado ? QString() : QStringLiteral("fila de logs cheia"));
        return;
      }
      FFila.push_back(std::move(linha));
      if (!FThread.joinable()) Iniciar();
    }
    FTem.notify_one();
  }

  bool Esvaziar(int msecs) {
    std::unique_lock l(FLock);
    return FVazio.wait_for(l, std::chrono::milliseconds(msecs),
                           [this] { return FFila.empty() && !FOcupado && FNumRetidas == 0; });
  }

  void Encerrar() {
    {
      std::lock_guard l(FLock);
      if (FEncerrado) return;
      FEncerrado = true;
    }
    FTem.notify_all();
    if (FThread.joinable()) FThread.join();
  }

private:
  static constexpr size_t kMaxFila = 20000;

  void Iniciar() {
    FThread = std::thread([this] { Executar(); });
    // Rows still queued when the application ends are written before the
    // database driver goes away.
    if (QCoreApplication::instance()) qAddPostRoutine([] { TEscritorLog::Instancia().Encerrar(); });
  }

  QString Destino() const {
    std::lock_guard l(gFabricaLock);
    return QString::number(gGeracaoFabrica) + "|" + IPServer() + "|" + QString::number(Instalacao::PortaBanco()) + "|" + Instalacao::NomeBanco() + "|" +
           Instalacao::UsuarioBanco() + "|" + Instalacao::SenhaBanco();
  }

  enum class TEscrita { Gravada, Recusada, SemServidor };

  // One row on the kept connection (opened for destino when there is none).
  // SemServidor: a fresh connection failed, the server is away.
  TEscrita Inserir(const TLinhaLog& linha, const QString& destino, QString& erro) {
    // A kept connection that dropped is opened once more before the row
    // counts as refused.
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
      try {
        if (!FConexao || destino != FDestino) {
          FConexao.reset();
          FDestino = destino;
          std::lock_guard l(gFabricaLock);
          if (!gFabrica) {
            erro.clear();
            return TEscrita::Recusada;
          }
          FConexao = gFabrica->Conexao();
        }
        FConexao->Exec(
            "insert into ifoodlogs (CODPEDIDO,DATAHORA,INFO,STATUSCODE,PLATAFORMA) "
            "values(:codpedido,:datahora,:info,:statuscode,:plataforma);",
            {{":codpedido", linha.CodPedido},
             {":datahora", linha.DataHora},
             {":info", linha.Info},
             {":statuscode", linha.StatusCode.isEmpty() ? NuloTexto() : QVariant(linha.StatusCode)},
             {":plataforma", linha.Plataforma}});
        return TEscrita::Gravada;
      } catch (const std::exception& e) {
        erro = QString::fromUtf8(e.what());
      } catch (...) {
        erro = QStringLiteral("erro desconhecido");
      }
      const bool novaConexao = !FConexao || !FConexao->IsOpen();
      FConexao.reset();
      if (novaConexao) return TEscrita::SemServidor;
    }
    return TEscrita::Recusada;
  }

  static qsizetype Tamanho(const TLinhaLog& l) {
    return (l.CodPedido.size() + l.Info.size() + l.StatusCode.size() + l.Plataforma.size()) * qsizetype(sizeof(QChar));
  }

  // A row joins those waiting for the server; beyond the bounds the oldest
  // goes to stderr.
  void Reter(TLinhaLog linha) {
    FBytesRetidos += Tamanho(linha);
    FRetidas.push_back({std::move(linha), 0});
    while (FRetidas.size() > kMaxRetidas || (FBytesRetidos > kMaxBytesRetidos && FRetidas.size() > 1))
      Soltar(FUltimoErro);
  }
  // The oldest row waiting goes to stderr.
  void Soltar(const QString& erro) {
    FBytesRetidos -= Tamanho(FRetidas.front().Linha);
    EscreverStderr(FRetidas.front().Linha, erro);
    FRetidas.pop_front();
  }

  // After a failed connection the server is left alone for a moment, so a
  // server that does not answer costs one time-out, not one per row.
  // Another destination is tried at once.
  bool Pausado(const QString& destino) const {
    return !FConexao && destino == FDestino && std::chrono::steady_clock::now() < FFimPausa;
  }

  // Writes the rows waiting and then lote, in order. A row that meets the
  // server away waits for it, with the rows behind it: they are written when
  // a connection succeeds after the pause, and a row goes to stderr only once
  // two connections failed while it waited (or when the program ends during
  // a pause), so one connection that times out on a starved machine loses
  // no row.
  void Escrever(std::deque<TLinhaLog> lote, bool encerrando) {
    for (TLinhaLog& linha : lote) Reter(std::move(linha));
    const QString destino = Destino();
    while (!FRetidas.empty()) {
      if (Pausado(destino)) {
        if (encerrando)
          while (!FRetidas.empty()) Soltar(FUltimoErro);
        return;
      }
      QString erro;
      switch (Inserir(FRetidas.front().Linha, destino, erro)) {
        case TEscrita::Gravada:
          FBytesRetidos -= Tamanho(FRetidas.front().Linha);
          FRetidas.pop_front();
          break;
        case TEscrita::Recusada:
          Soltar(erro);
          break;
        case TEscrita::SemServidor: {
          FUltimoErro = erro;
          FFimPausa = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPausaMs);
          // The rows queued meanwhile waited through this connection too.
          std::deque<TLinhaLog> chegadas;
          {
            std::lock_guard l(FLock);
            chegadas.swap(FFila);
          }
          for (TLinhaLog& linha : chegadas) Reter(std::move(linha));
          // Older rows saw at least as many failures: those done are in front.
          for (TRetida& r : FRetidas) ++r.Falhas;
          while (!FRetidas.empty() && FRetidas.front().Falhas >= kFalhasAteStderr) Soltar(erro);
          break;
        }
      }
    }
  }

  void Executar() {
    std::unique_lock l(FLock);
    for (;;) {
      const auto pronto = [this] { return FEncerrado || !FFila.empty(); };
      // Rows waiting for the server are tried again when the pause ends.
      if (FNumRetidas == 0)
        FTem.wait(l, pronto);
      else
        FTem.wait_until(l, FFimPausa, pronto);
      if (FFila.empty() && FNumRetidas == 0) break;  // closing, nothing left
      std::deque<TLinhaLog> lote;
      lote.swap(FFila);
      FOcupado = true;
      const bool encerrando = FEncerrado;
      l.unlock();
      Escrever(std::move(lote), encerrando);
      l.lock();
      FOcupado = false;
      FNumRetidas = FRetidas.size();
      if (FFila.empty() && FNumRetidas == 0) FVazio.notify_all();
    }
    FConexao.reset();
    FVazio.notify_all();
  }

  std::mutex FLock;
  std::condition_variable FTem, FVazio;
  std::deque<TLinhaLog> FFila;
  bool FOcupado = false;
  bool FEncerrado = false;
  size_t FNumRetidas = 0;  // FRetidas.size() as the writer last left it
  std::thread FThread;
  // Used only by the writer thread.
  struct TRetida {
    TLinhaLog Linha;
    int Falhas;  // failed connections seen while it waited
  };
  std::deque<TRetida> FRetidas;
  qsizetype FBytesRetidos = 0;
  TDbConnectionPtr FConexao;
  QString FDestino;
  QString FUltimoErro;
  std::chrono::steady_clock::time_point FFimPausa;
  static constexpr int kPausaMs = 3000;
  static constexpr int kFalhasAteStderr = 2;
  // What waits for the server at most; beyond it the oldest rows go to stderr.
  static constexpr size_t kMaxRetidas = 2000;
  static constexpr qsizetype kMaxBytesRetidos = 16 * 1024 * 1024;
};

}  // namespace

void GravarLog(const QString& codPedido, const QString& info, const QString& statusCode, const QString& plataforma) {
  // Each field cut to its ifoodlogs column (CODPEDIDO VARCHAR(155), INFO
  // TEXT, STATUSCODE VARCHAR(20), PLATAFORMA VARCHAR(5)), so a long order id
  // or a huge reply never costs the row.
  TEscritorLog::Instancia().Enfileirar({CortarColuna(codPedido, 155, 0), CortarColuna(info, 0, 65535),
                                        CortarColuna(statusCode, 20, 0), CortarColuna(plataforma, 5, 0),
                                        TClock::Now()});
}

void GravarLogSeguro(const QString& codPedido, const QString& info, const QString& statusCode,
                     const QString& plataforma) noexcept {
  try {
    GravarLog(codPedido, info, statusCode, plataforma);
  } catch (...) {
    EscreverStderr({codPedido, info, statusCode, plataforma, {}}, {});
  }
}

namespace {
// The operator's failed change of a setting (GravarIni) is a row of its own.
void RelatarFalhaIni(const QString& texto) noexcept { GravarLogSeguro("", texto, "", "QT"); }
[[maybe_unused]] const bool gRelatoFalhaIniDefinido = (DefinirRelatoFalhaIni(&RelatarFalhaIni), true);
}  // namespace

void InstalarConexoesLog(IConnectionFactory& fabrica) {
  std::lock_guard l(gFabricaLock);
  if (gFabrica == &fabrica) return;
  gFabrica = &fabrica;
  ++gGeracaoFabrica;
}

bool EsvaziarLogs(int msecs) { return TEscritorLog::Instancia().Esvaziar(msecs); }

QString FormatarJSON(const QString& text) {
  if (text.isEmpty()) return {};
  QJsonParseError err;
  QJsonDocument::fromJson(text.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError) return text;
  // Indented only while that costs at most a few times the text itself (and
  // never more than the cap of a kept JSON); else the text as it came.
  const QString indentado = Indentar(text, std::min<qsizetype>(text.size() * 4 + 4096, kLimiteJsonGuardado));
  return indentado.isEmpty() ? text : indentado;
}

QString CortarTexto(const QString& s, qint64 bytes) {
  if (s.size() <= bytes / 3) return s;  // at most 3 bytes a UTF-16 unit: fits
  return CortarColuna(s, 0, bytes);
}

QString JsonGuardado(const QString& json) { return CortarTexto(json, kLimiteJsonGuardado); }

bool TVistosNaHora::PrimeiraVez(const QString& chave) {
  const QDateTime agora = TClock::Now();
  QMutexLocker l(&FLock);
  for (auto it = FVistos.begin(); it != FVistos.end();)
    it = it.value().secsTo(agora) >= 3600 || it.value() > agora ? FVistos.erase(it) : std::next(it);
  if (FVistos.contains(chave)) return false;
  FVistos.insert(chave, agora);
  return true;
}

bool PrimeiraVezNaHora(const QString& chave) { return TEmUso<TLogsNaHora>::Atual()->PrimeiraVez(chave); }

QString PastaMes() { return TClock::Now().toString("MMyyyy"); }

namespace {

// One row an hour (per marketplace and copy) saying that a reply was kept cut.
void AvisarCorte(const QString& json, const QString& guardado, const QString& codPedido, const QString& plataforma,
                 const QString& copia) {
  if (guardado.size() == json.size()) return;
  if (PrimeiraVezNaHora(plataforma + "\ncorte\n" + copia))
    GravarLogSeguro(codPedido,
                    "JSON do pedido " + codPedido + " com " + QString::number(json.toUtf8().size()) + " bytes: " +
                        copia + " guardado com os primeiros " + QString::number(guardado.toUtf8().size()),
                    "", plataforma);
}

}  // namespace

QString GravarJsonArquivo(const QString& json, const QString& codPedido, const QString& plataforma) {
  QDir base(QDir::current().filePath("JsonLog/" + PastaMes()));
  if (!base.exists() && !QDir().mkpath(base.path())) throw TError("Não foi possível criar a pasta " + base.path());
  const QString path = base.filePath(NomeArquivoSeguro("(" + plataforma + ")" + codPedido + ".txt"));
  const QString guardado = JsonGuardado(json);
  // Replaced only by a copy written whole: a full disk keeps the earlier copy.
  QString erro;
  if (!AcessoArquivos()->Gravar(path, (guardado + "\r\n").toUtf8(), &erro))
    throw TError("Não foi possível gravar " + path + ": " + erro);
  AvisarCorte(json, guardado, codPedido, plataforma, "arquivo");
  return path;
}

qint64 LimiteJsonNoBanco(TDbConnection& conn) {
  // The text travels as a hexadecimal literal (two characters a byte) in one
  // packet, beside the rest of its statement.
  const qint64 pacote = conn.LimitePacote();
  return std::max<qint64>(0, std::min<qint64>(kLimiteJsonGuardado, (pacote - kFolgaPacote) / 2));
}

void GravarJsonPedido(const QString& json, const QString& codPedido, const QString& plataforma,
                      TDbConnection& conexao) {
  TDbConnection* conn = &conexao;
  // One row per order and platform: an import tried again (or run by another
  // copy of the program) replaces the row's text. Inside a transaction the
  // caller is writing the order and holds its lock (the order writer's
  // "trevalin.pedido." lock); elsewhere the row takes that same lock, so two
  // runs never both insert.
  std::optional<TTravaNomeada> trava;
  if (!conn->EmTransacao()) {
    trava.emplace(*conn, QStringLiteral("trevalin.pedido."), plataforma + '\n' + codPedido, 10);
    if (!trava->Obtida())
      throw TDatabaseError("O JSON do pedido " + codPedido + " está sendo gravado por outra tarefa", "0");
  }
  // Cut to what this server takes, so a huge reply never costs the
  // connection (and with it the order's transaction).
  const QString guardado = CortarTexto(json, LimiteJsonNoBanco(*conn));
  AvisarCorte(json, guardado, codPedido, plataforma, "registro");
  const QDateTime agora = TClock::Now();
  // Served by the index on (CODPEDIDO, PLATAFORMA) (GarantirIndicesLog).
  const QVariant existente = conn->Scalar(
      "select COD from ifoodpedidosjson where CODPEDIDO=:codpedido and PLATAFORMA=:plataforma order by COD desc limit 1",
      {{":codpedido", codPedido}, {":plataforma", plataforma}});
  if (existente.isValid() && !existente.isNull()) {
    conn->Exec("update ifoodpedidosjson set DATAHORA=:datahora, JSON=:json where COD=:cod",
               {{":datahora", agora}, {":json", guardado}, {":cod", existente}});
    return;
  }
  conn->Exec(
      "insert into ifoodpedidosjson (CODPEDIDO,DATAHORA,JSON,PLATAFORMA) "
      "values(:codpedido,:datahora,:json,:plataforma);",
      {{":codpedido", codPedido}, {":datahora", agora}, {":json", guardado}, {":plataforma", plataforma}});
}

namespace {

void AvisarCopiaNaoGravada(const QString& codPedido, const QString& plataforma, const QString& inicioLog,
                           const QString& erro, const QString& codigo = {}) {
  if (PrimeiraVezNaHora(plataforma + '\n' + inicioLog + '\n' + erro))
    GravarLogSeguro(codPedido, inicioLog + erro, codigo, plataforma);
}

}  // namespace

namespace {

std::mutex gAvisoArquivoLock;
const void* gAvisoArquivoDono = nullptr;
TAvisoArquivoNaoGravado gAvisoArquivo;  // under gAvisoArquivoLock

// The operator hears of the first file a failure stops, then at most once an
// hour: a full disk refuses every order's file alike.
void AvisarOperadorArquivo(const QString& codPedido, const QString& plataforma, const QString& erro) {
  TAvisoArquivoNaoGravado aviso;
  {
    std::lock_guard l(gAvisoArquivoLock);
    aviso = gAvisoArquivo;
  }
  if (!aviso || !PrimeiraVezNaHora(QStringLiteral("QT\naviso arquivo JSON"))) return;
  aviso("O arquivo JSON do pedido " + codPedido + " (" + plataforma + ") não foi gravado na pasta JsonLog: " + erro +
        ". O pedido foi recebido normalmente; verifique o espaço livre do disco.");
}

}  // namespace

void DefinirAvisoArquivoNaoGravado(const void* dono, TAvisoArquivoNaoGravado aviso) {
  std::lock_guard l(gAvisoArquivoLock);
  if (!aviso) {
    if (gAvisoArquivoDono != dono) return;
    gAvisoArquivoDono = nullptr;
    gAvisoArquivo = {};
    return;
  }
  gAvisoArquivoDono = dono;
  gAvisoArquivo = std::move(aviso);
}

bool GuardarJsonArquivo(const QString& json, const QString& codPedido, const QString& plataforma,
                        const QString& inicioLog) noexcept {
  try {
    GravarJsonArquivo(json, codPedido, plataforma);
    return true;
  } catch (const std::exception& e) {
    // The file's path names the order: one row per order and reason.
    const QString erro = QString::fromUtf8(e.what());
    AvisarCopiaNaoGravada(codPedido, plataforma, inicioLog, erro);
    try {
      AvisarOperadorArquivo(codPedido, plataforma, erro);
    } catch (...) {
    }
  } catch (...) {
  }
  return false;
}

bool GuardarJsonPedido(const QString& json, const QString& codPedido, const QString& plataforma,
                       TDbConnection& conexao) {
  TDbConnection* conn = &conexao;
  const QString inicio = QStringLiteral("JSON do pedido não gravado em ifoodpedidosjson: ");
  if (!conn->EmTransacao()) {
    try {
      GravarJsonPedido(json, codPedido, plataforma, *conn);
      return true;
    } catch (const TDatabaseError& e) {
      AvisarCopiaNaoGravada(codPedido, plataforma, inicio, e.Message(), e.Code());
    } catch (const std::exception& e) {
      AvisarCopiaNaoGravada(codPedido, plataforma, inicio, QString::fromUtf8(e.what()));
    }
    return false;
  }
  // Inside the order's transaction. The row is written by one statement (the
  // look-up before it writes nothing), and the server undoes a refused
  // statement alone, leaving the order's own rows as they were: no savepoint
  // is needed. A failure that ended the transaction (a deadlock, a lost
  // connection) or may have (a lock wait) is thrown: the order is tried again.
  try {
    GravarJsonPedido(json, codPedido, plataforma, *conn);
    return true;
  } catch (const TDatabaseError& e) {
    if (conn->Perdida() || ErroDeConcorrencia(e)) throw;
    AvisarCopiaNaoGravada(codPedido, plataforma, inicio, e.Message(), e.Code());
    return false;
  }
}

namespace {

std::mutex gLimpezaLock;
QDate gUltimaLimpeza;            // the day of the last clean-up (TClock)
std::atomic_bool gLimpando{false};

// Deletes the rows of tabela dated before corte, lote rows a statement (each
// its own short transaction, through the date index), so the order intake
// never waits long on the table. Returns the rows deleted.
qint64 ApagarAntigos(TDbConnection& conn, const QString& tabela, const QDateTime& corte, int lote) {
  qint64 total = 0;
  for (;;) {
    const int apagados =
        conn.ExecAffected("delete from " + tabela + " where DATAHORA < :corte order by DATAHORA limit " +
                              QString::number(std::max(lote, 1)),
                          {{":corte", corte}});
    if (apagados <= 0) break;
    total += apagados;
    if (apagados < lote) break;
  }
  return total;
}

}  // namespace

void ExecutarTarefasDiarias(IConnectionFactory& banco, int lote) {
  bool esperado = false;
  if (!gLimpando.compare_exchange_strong(esperado, true)) return;  // one clean-up at a time
  const QDate hoje = TClock::Now().date();
  try {
    auto conn = banco.Conexao();
    try {
      GarantirIndicesLog(*conn);
    } catch (const TDatabaseError& e) {
      // The program goes on without it (the look-up reads more rows).
      if (conn->Perdida()) throw;
      if (PrimeiraVezNaHora("QT\nindice ifoodpedidosjson"))
        GravarLogSeguro("", "Índice de ifoodpedidosjson não criado: " + e.Message(), e.Code(), "QT");
    }
    // Midnight 30 days ago stays.
    const QDateTime corte(hoje.addDays(-30), QTime(0, 0));
    const qint64 jsons = ApagarAntigos(*conn, "ifoodpedidosjson", corte, lote);
    if (jsons > 0)
      GravarLog("",
                "Tarefa Inicio de Sistema | Deletar Jsons mais antigos do que 30 dias | Quant. registros deletados: " +
                    QString::number(jsons),
                "200", "QT");
    const qint64 logs = ApagarAntigos(*conn, "ifoodlogs", corte, lote);
    if (logs > 0)
      GravarLog("",
                "Tarefa Inicio de Sistema | Deletar logs mais antigos do que 30 dias | Quant. registros deletados: " +
                    QString::number(logs),
                "200", "QT");
    // Done for the day; a clean-up the database refused is tried again at
    // the next tick.
    std::lock_guard l(gLimpezaLock);
    gUltimaLimpeza = hoje;
  } catch (...) {
  }
  gLimpando = false;
}

bool TarefasDiariasDevidas() {
  std::lock_guard l(gLimpezaLock);
  return gUltimaLimpeza != TClock::Now().date();
}

void GarantirIndicesLog(TDbConnection& conn) {
  const QVariant existe = conn.Scalar(
      "select count(*) from information_schema.statistics where TABLE_SCHEMA=database() "
      "and TABLE_NAME='ifoodpedidosjson' and INDEX_NAME=:indice",
      {{":indice", QStringLiteral("IX_IFOODPEDIDOSJSON_PEDIDO")}});
  if (existe.toInt() > 0) return;
  conn.Exec("create index IX_IFOODPEDIDOSJSON_PEDIDO on ifoodpedidosjson (CODPEDIDO, PLATAFORMA)");
}

QString MascararSegredo(const QString& secret) {
  if (secret.isEmpty()) return {};
  if (secret.size() <= 8) return "****";
  return "****" + secret.right(4);
}

QString JsonMascarado(QJsonObject o, std::initializer_list<const char*> chaves) {
  for (const char* k : chaves)
    if (o.contains(k)) o[k] = MascararSegredo(TextoJson(o.value(k)));
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString JsonMascarado(const QByteArray& body, std::initializer_list<const char*> chaves) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (!doc.isObject()) return QString::fromUtf8(body).left(500);
  return JsonMascarado(doc.object(), chaves);
}

QString RespostaTokenMascarada(const QByteArray& body) {
  return FormatarJSON(JsonMascarado(body, {"access_token", "refresh_token", "id_token"}));
}

QString UrlSemCredenciais(const QString& url) {
  QUrl u(url);
  if (!u.isValid()) return url;
  u.setUserInfo({});
  QUrlQuery q(u);
  static const QRegularExpression sensitive("(pass|senha|secret|token|key|auth)", QRegularExpression::CaseInsensitiveOption);
  const auto items = q.queryItems(QUrl::FullyDecoded);
  QUrlQuery clean;
  for (const auto& [k, v] : items) clean.addQueryItem(k, sensitive.match(k).hasMatch() ? "****" : v);
  u.setQuery(clean);
  return u.toString();
}
