#pragma once
// The update window: the offered version with its description and, once the
// operator presses "ATUALIZAR", the download's progress and each step's
// outcome. The check that fills it (ChecarAtualizacao) and the installation
// run in the background (core/LiveUpdate.h); this window only shows them.
#include "core/infra/Connection.h"
#include "core/infra/HttpClient.h"

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class TMainState;
struct TOfertaAtualizacao;

// A label that answers a click (the main window's title "Trevalin").
class TLabelClicavel : public QLabel {
  Q_OBJECT
public:
  using QLabel::QLabel;
signals:
  void clicked();

protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class TfrmLiveUpdate : public QDialog {
  Q_OBJECT
public:
  // The check and the installation reach the database and HTTP through
  // banco and http (the application context's seams).
  TfrmLiveUpdate(TMainState& estado, IConnectionFactory& banco, IHttpClient& http, QWidget* parent = nullptr);
  ~TfrmLiveUpdate() override;

  // Asks the update service in the background; an offer fills the window and
  // calls AoOferecer on the UI thread. False when a check is still running.
  bool ChecarAtualizacao();
  // The user-interface step of a check that got an answer.
  void AplicarOferta(const TOfertaAtualizacao& oferta);

  void btAtualizarClick();
  void btCloseClick();
  void IdHTTP1WorkBegin(qint64 AWorkCountMax);
  void IdHTTP1Work(qint64 AWorkCount);
  void IdHTTP1WorkEnd();

  QString VersaoNova;
  QString VersaoMinimaVorsel;
  QString Sha256;

  // The running executable (the program's own file; tests give another).
  QString Executavel;
  // Seams of the installation; empty means the platform's own.
  std::function<bool(const QString&, const QStringList&)> AbrirPrograma;
  std::function<bool(const QString&, const QString&)> Substituir;
  // Set by the main window. AoOferecer: an offer arrived (the banner text).
  // PararTrabalho: called from the installing worker right before the new
  // copy starts; stops the program's work. AoTerminarAtualizacao: on the UI
  // thread, true when the new copy was started.
  std::function<void(const QString& textoNews)> AoOferecer;
  std::function<void()> PararTrabalho;
  std::function<void(bool iniciado)> AoTerminarAtualizacao;

  // Controls, named as the tests know them.
  QStackedWidget* TabControl1 = nullptr;
  QWidget* tbEtapa1 = nullptr;
  QWidget* tbEtapa2 = nullptr;
  QLabel* lbTitulo = nullptr;
  QLabel* lbNovaVersao = nullptr;
  QPlainTextEdit* MemoDescricao = nullptr;
  QPushButton* btAtualizar = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QLabel* lbStatusProgresso = nullptr;
  QLabel* lbStatus = nullptr;
  QPushButton* btVoltar = nullptr;   // after a failure: back to the offer
  QToolButton* btClose = nullptr;

signals:
  // After each check (offered or not) and after each installation attempt.
  void ChecagemConcluida(bool oferecida);
  void AtualizacaoConcluida(bool iniciado, const QString& erro);

private:
  void CriarControles();
  void CriarCabecalho(QVBoxLayout* raiz);
  void CriarEtapaOferta();
  void CriarEtapaProgresso();
  void MostrarErro(bool erro);
  TMainState& FEstado;
  IConnectionFactory& FBanco;
  IHttpClient& FHttp;
  bool FAtualizando = false;
  qint64 FMaximo = 0;
};
