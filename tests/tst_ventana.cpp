// SPDX-License-Identifier: GPL-3.0-or-later
#include "BaseDePrueba.h"
#include "ComponenteGrabador.h"
#include "LecturaDeBitacora.h"
#include "MensajesDePrueba.h"
#include "dam/ComponenteDAM.h"
#include "data/Avisos.h"
#include "data/Clases.h"
#include "ui/Aplicacion.h"
#include "ui/Frm_Telquin.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Icono = Mensajes::Icono;
const QString kPosicion = QStringLiteral("8901.10.00.000L");
const QString kVerifique = QStringLiteral("Verifique los datos antes de guardar");
const QString kNoEncontrada = QStringLiteral("Posicion Arancelaria No encontrada");

int liberaciones() { return int(ComponenteGrabador::llamadas().count(QStringLiteral("liberado"))); }

} // namespace

class TstVentana : public QObject {
    Q_OBJECT

    std::unique_ptr<BaseDePrueba> base;
    MensajesDePrueba mensajes;
    std::unique_ptr<Frm_Telquin> frm;
    std::unique_ptr<QSignalSpy> terminado;
    FabricaComponente fabrica;
    ComponenteGrabador *grabador = nullptr;

    void usarSqlite(const QString &parametros = {})
    {
        base = std::make_unique<BaseDePrueba>();
        qputenv("DAM_DATABASE_URL", (base->url() + parametros).toUtf8());
        fabrica = [] { return std::make_unique<ComponenteDAM>(); };
    }

    void usarGrabador(GuionGrabador guion = {})
    {
        fabrica = [this, guion] {
            auto c = std::make_unique<ComponenteGrabador>(guion);
            grabador = c.get();
            return c;
        };
    }

    void crearVentana()
    {
        frm = std::make_unique<Frm_Telquin>(mensajes, fabrica);
        terminado = std::make_unique<QSignalSpy>(frm.get(), &Frm_Telquin::programaTerminado);
    }

    // Loads the window, answering Yes, and shows it with the boxes and calls so far forgotten.
    bool abrir()
    {
        crearVentana();
        mensajes.respuestas = {true};
        if (!frm->Form_Load())
            return false;
        frm->show();
        if (!QTest::qWaitForWindowActive(frm.get()))
            return false;
        mensajes.cajas.clear();
        ComponenteGrabador::llamadas().clear();
        return true;
    }

    QLineEdit *campo(const char *nombre) { return frm->findChild<QLineEdit *>(QLatin1String(nombre)); }
    QString texto(const char *nombre) { return campo(nombre)->text(); }
    QLabel *nota(const char *nombre) { return frm->findChild<QLabel *>(QLatin1String(nombre)); }
    void teclear(const char *nombre, const QString &t) { QTest::keyClicks(campo(nombre), t); }
    void pulsar(const char *nombre, Qt::Key tecla, Qt::KeyboardModifiers mod = Qt::NoModifier)
    {
        QTest::keyClick(campo(nombre), tecla, mod);
    }
    void consultar(const QString &posicion)
    {
        teclear("txtNcm", posicion);
        pulsar("txtNcm", Qt::Key_Return);
    }

    QTemporaryDir estado; // the change journal goes here, not to the user's own

    QList<Anotacion> bitacora() { return leerBitacora(rutaBitacora()); }

    // The road of one change on the sample: 8901.10.00.000L from 07 to 05.
    void guardarCincoEnLaMuestra()
    {
        consultar(kPosicion);
        teclear("txtUnidEstNEW", "5");
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QCOMPARE(base->unidad("8901.10.00", "000", "L"), QString("05"));
    }

    void deshacer(bool respuesta)
    {
        mensajes.respuestas = {respuesta};
        pulsar("txtUnidEstNEW", Qt::Key_Z, Qt::ControlModifier);
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_STATE_HOME", estado.path().toUtf8());
        cargarTraducciones(*qApp);
    }

    void init()
    {
        mensajes = {};
        ComponenteGrabador::llamadas().clear();
        grabador = nullptr;
        fabrica = nullptr;
        QFile::remove(rutaBitacora());
    }

    void cleanup()
    {
        terminado.reset();
        frm.reset();
        base.reset();
        qunsetenv("DAM_DATABASE_URL");
    }

    // --- Start-up and shutdown ---

    void noAlAvisoTerminaSinComponenteNiVentana()
    {
        usarGrabador();
        crearVentana();
        QVERIFY(!frm->Form_Load());
        QCOMPARE(mensajes.cajas.size(), 1);
        const Caja aviso = mensajes.cajas.first();
        QCOMPARE(aviso.titulo, QString("Telquin   v1.0.1"));
        QCOMPARE(aviso.texto,
                 QString("Esta utilidad permite modificar la unidad estadistica de las posiciones arancelarias\r\n"
                         "que especifique.\r\n\r\n"
                         "El uso de esta utilidad corre bajo su propia responsabilidad.\r\n\r\n"
                         "Desea continuar?"));
        QVERIFY(aviso.siNo && aviso.noPorDefecto);
        QCOMPARE(aviso.icono, Icono::Informacion);
        QCOMPARE(terminado->size(), 1);
        QCOMPARE(terminado->first().first().toInt(), 0);
        QVERIFY(ComponenteGrabador::llamadas().isEmpty());
        QVERIFY(!frm->isVisible());
    }

    void siAlAvisoCargaElComponenteYPoneLaVersion()
    {
        usarGrabador();
        crearVentana();
        mensajes.respuestas = {true};
        QVERIFY(frm->Form_Load());
        QCOMPARE(ComponenteGrabador::llamadas(), QStringList{"load"});
        QCOMPARE(frm->windowTitle(), QString("ZAFKELO Telquin   v1.0.1"));
        frm->show();
        QVERIFY(QTest::qWaitForWindowActive(frm.get()));
        QCOMPARE(QApplication::focusWidget(), campo("txtNcm"));
        QVERIFY(terminado->isEmpty());
    }

    void errorAlCargarSeInformaYTermina()
    {
        GuionGrabador guion;
        guion.errorEnLoad = true;
        usarGrabador(guion);
        crearVentana();
        mensajes.respuestas = {true};
        QVERIFY(!frm->Form_Load());
        QCOMPARE(mensajes.cajas.size(), 2);
        QCOMPARE(mensajes.cajas[1].titulo, QString("Telquin"));
        QCOMPARE(mensajes.cajas[1].texto, QString("Fallo de prueba al cargar los parámetros."));
        QCOMPARE(mensajes.cajas[1].icono, Icono::Critico);
        QCOMPARE(terminado->size(), 1);
        QVERIFY(terminado->first().first().toInt() != 0);
        QVERIFY(!frm->isVisible());
    }

    void baseQueFaltaSeInformaConSuRuta()
    {
        QTemporaryDir dir;
        qputenv("DAM_DATABASE_URL", ("sqlite:" + dir.filePath("no-esta.sqlite")).toUtf8());
        fabrica = [] { return std::make_unique<ComponenteDAM>(); };
        crearVentana();
        mensajes.respuestas = {true};
        QVERIFY(!frm->Form_Load());
        QVERIFY(mensajes.cajas.last().texto.contains(dir.filePath("no-esta.sqlite")));
        QCOMPARE(mensajes.cajas.last().icono, Icono::Critico);
        QVERIFY(!QFile::exists(dir.filePath("no-esta.sqlite")));
    }

    void escYCierreLiberanElComponenteUnaVez_data()
    {
        QTest::addColumn<bool>("conEsc");
        QTest::newRow("Esc") << true;
        QTest::newRow("cierre de la ventana") << false;
    }

    void escYCierreLiberanElComponenteUnaVez()
    {
        QFETCH(bool, conEsc);
        usarGrabador();
        QVERIFY(abrir());
        teclear("txtNcm", "8901.10");
        if (conEsc)
            pulsar("txtNcm", Qt::Key_Escape);
        else
            frm->close();
        QVERIFY(!frm->isVisible());
        QVERIFY(!frm->tieneComponente());
        QCOMPARE(liberaciones(), 1);
        QVERIFY(mensajes.cajas.isEmpty());
        frm.reset();
        QCOMPARE(liberaciones(), 1);
    }

    // --- Enter ---

    void enterConFormatoIncorrecto()
    {
        usarGrabador();
        QVERIFY(abrir());
        consultar("8901.10.00.0001");
        QCOMPARE(mensajes.textos(), QStringList{"Formato de PA incorrecto (Ej. 8901.10.00.000L)"});
        QCOMPARE(mensajes.cajas.first().icono, Icono::Ninguno);
        QCOMPARE(mensajes.cajas.first().titulo, QString("Telquin"));
        QVERIFY(ComponenteGrabador::llamadas().isEmpty());
        QCOMPARE(texto("txtNcm"), QString("8901.10.00.0001"));
    }

    void enterMuestraLaUnidad_data()
    {
        QTest::addColumn<QString>("posicion");
        QTest::addColumn<Qt::Key>("tecla");
        QTest::addColumn<Qt::KeyboardModifiers>("modificadores");
        QTest::addColumn<QString>("unidad");
        QTest::newRow("Enter principal") << kPosicion << Qt::Key_Return << Qt::KeyboardModifiers() << "07";
        QTest::newRow("Enter del teclado numerico")
            << kPosicion << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier) << "07";
        QTest::newRow("con Ctrl") << kPosicion << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier) << "07";
        QTest::newRow("unidad nula") << "9503.00.10.000B" << Qt::Key_Return << Qt::KeyboardModifiers() << "";
    }

    void enterMuestraLaUnidad()
    {
        QFETCH(QString, posicion);
        QFETCH(Qt::Key, tecla);
        QFETCH(Qt::KeyboardModifiers, modificadores);
        QFETCH(QString, unidad);
        usarSqlite();
        QVERIFY(abrir());
        teclear("txtNcm", posicion);
        pulsar("txtNcm", tecla, modificadores);
        QVERIFY(mensajes.cajas.isEmpty());
        QCOMPARE(texto("txtUnidEst"), unidad);
        QCOMPARE(QApplication::focusWidget(), campo("txtUnidEstNEW"));
    }

    void enterSinFila()
    {
        usarSqlite();
        QVERIFY(abrir());
        consultar("8901.10.00.000M");
        QCOMPARE(mensajes.textos(), QStringList{kNoEncontrada});
        QCOMPARE(mensajes.cajas.first().icono, Icono::Ninguno);
        QCOMPARE(texto("txtUnidEst"), QString());
        QCOMPARE(QApplication::focusWidget(), campo("txtNcm"));
    }

    void tecleoYCambioDelProgramaVacianLasUnidades()
    {
        usarSqlite();
        QVERIFY(abrir());
        consultar(kPosicion);
        teclear("txtUnidEstNEW", "5");
        QCOMPARE(texto("txtUnidEst"), QString("07"));
        QTest::keyClick(campo("txtNcm"), Qt::Key_Backspace);
        QCOMPARE(texto("txtUnidEst"), QString());
        QCOMPARE(texto("txtUnidEstNEW"), QString());
        consultar("L");
        teclear("txtUnidEstNEW", "5");
        campo("txtNcm")->setText("otra");
        QCOMPARE(texto("txtUnidEst"), QString());
        QCOMPARE(texto("txtUnidEstNEW"), QString());
    }

    void limitesDeCaracteres()
    {
        usarGrabador();
        QVERIFY(abrir());
        teclear("txtNcm", "8901.10.00.000LXYZ");
        QCOMPARE(texto("txtNcm"), kPosicion);
        teclear("txtUnidEstNEW", "123");
        QCOMPARE(texto("txtUnidEstNEW"), QString("12"));
        campo("txtUnidEstNEW")->clear();
        teclear("txtUnidEstNEW", "-1");
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QCOMPARE(texto("txtUnidEstNEW"), QString("-01"));
        // Typing into text longer than the limit adds nothing; deleting still works.
        teclear("txtUnidEstNEW", "9");
        QCOMPARE(texto("txtUnidEstNEW"), QString("-01"));
        pulsar("txtUnidEstNEW", Qt::Key_Backspace);
        QCOMPARE(texto("txtUnidEstNEW"), QString("-0"));
        QVERIFY(campo("txtUnidEst")->isReadOnly());
    }

    // --- F9 ---

    void f9GuardaYRecortaLaPosicion()
    {
        usarSqlite();
        QVERIFY(abrir());
        consultar(kPosicion);
        teclear("txtUnidEstNEW", "5");
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QCOMPARE(mensajes.textos(),
                 QStringList{"Cambio en la Ncm 8901.10.00.000L realizado correctamente:\r\n\r\n"
                             "Unidad Estadistica anterior:07\r\n"
                             "Unidad Estadistica actual:05"});
        QCOMPARE(mensajes.cajas.first().icono, Icono::Informacion);
        QCOMPARE(base->unidad("8901.10.00", "000", "L"), QString("05"));
        QCOMPARE(texto("txtNcm"), QString("8901.10.00.000"));
        QCOMPARE(texto("txtUnidEst"), QString());
        QCOMPARE(texto("txtUnidEstNEW"), QString());
        QCOMPARE(QApplication::focusWidget(), campo("txtUnidEstNEW"));

        // A second F9 finds a position without its check letter.
        mensajes.cajas.clear();
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QCOMPARE(mensajes.textos(), (QStringList{kNoEncontrada, kVerifique}));
    }

    void f9SinEnterYValorAnteriorDelCampo()
    {
        usarSqlite();
        QVERIFY(abrir());
        teclear("txtNcm", "0101.21.00.100X");
        teclear("txtUnidEstNEW", "3");
        pulsar("txtNcm", Qt::Key_F9, Qt::ShiftModifier);
        QCOMPARE(mensajes.textos(),
                 QStringList{"Cambio en la Ncm 0101.21.00.100X realizado correctamente:\r\n\r\n"
                             "Unidad Estadistica anterior:\r\n"
                             "Unidad Estadistica actual:03"});

        // The old value shown is the field's, even when the row changed meanwhile.
        mensajes.cajas.clear();
        campo("txtNcm")->clear();
        consultar(kPosicion);
        base->ejecutar(R"(UPDATE NCM SET "012" = '09' WHERE "001" = '8901.10.00')");
        teclear("txtUnidEstNEW", "7");
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QVERIFY2(mensajes.textos().value(0).contains("anterior:07\r\n"), qPrintable(mensajes.textos().value(0)));
        QCOMPARE(base->unidad("0101.21.00", "100", "W"), QString("09"));
    }

    void f9QueNoGuarda_data()
    {
        QTest::addColumn<QString>("posicion");
        QTest::addColumn<QString>("unidad");
        QTest::addColumn<QStringList>("cajas");
        QTest::addColumn<QString>("unidadNormalizada");
        QTest::newRow("unidad negativa") << kPosicion << "-1" << QStringList{kVerifique} << "-01";
        QTest::newRow("unidad con letras") << kPosicion << "ab" << QStringList{kVerifique} << "ab";
        QTest::newRow("unidad vacia") << kPosicion << "" << QStringList{kVerifique} << "";
        QTest::newRow("posicion que no existe") << "8901.10.00.000M"
                                                << "5" << QStringList{kNoEncontrada, kVerifique} << "05";
        QTest::newRow("formato malo con fila") << "8901.10.00X000L"
                                               << "5" << QStringList{kVerifique} << "05";
        QTest::newRow("formato malo sin fila") << "8901-10-00-000L"
                                               << "5" << QStringList{kNoEncontrada, kVerifique} << "05";
        QTest::newRow("comillas en la posicion") << "'OR''=''--.000L"
                                                 << "5" << QStringList{kNoEncontrada, kVerifique} << "05";
    }

    void f9QueNoGuarda()
    {
        QFETCH(QString, posicion);
        QFETCH(QString, unidad);
        QFETCH(QStringList, cajas);
        QFETCH(QString, unidadNormalizada);
        usarSqlite();
        QVERIFY(abrir());
        const QStringList antes = base->filas();
        teclear("txtNcm", posicion);
        teclear("txtUnidEstNEW", unidad);
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QCOMPARE(mensajes.textos(), cajas);
        for (const Caja &c : mensajes.cajas)
            QCOMPARE(c.icono, Icono::Ninguno);
        QCOMPARE(texto("txtUnidEstNEW"), unidadNormalizada);
        QCOMPARE(texto("txtNcm"), posicion);
        QCOMPARE(base->filas(), antes);
    }

    void f9ConsultaAunqueElFormatoFalle()
    {
        usarGrabador();
        QVERIFY(abrir());
        teclear("txtNcm", "8901.10.00.0001");
        teclear("txtUnidEstNEW", "5");
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QCOMPARE(mensajes.textos(), QStringList{kVerifique});
        const QStringList llamadas = ComponenteGrabador::llamadas().filter("crearrs");
        QCOMPARE(llamadas.size(), 1);
        QVERIFY(llamadas.first().endsWith("[001] = '8901.10.00' AND  [002] = '000' AND  [003] = '1'"));
        QVERIFY(ComponenteGrabador::llamadas().filter("Ejecutar").isEmpty());
    }

    void f9SinFilasCambiadas()
    {
        GuionGrabador guion;
        guion.respuestaEjecutar = 0;
        usarGrabador(guion);
        QVERIFY(abrir());
        consultar(kPosicion);
        teclear("txtUnidEstNEW", "5");
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QCOMPARE(mensajes.textos(),
                 QStringList{"Error Actualizando la Ncm 8901.10.00.000Llos cambios no han sido realizados."});
        QCOMPARE(mensajes.cajas.first().icono, Icono::Critico);
        QCOMPARE(texto("txtNcm"), kPosicion);
        QCOMPARE(texto("txtUnidEst"), QString("07"));
        QCOMPARE(texto("txtUnidEstNEW"), QString("05"));
    }

    void f9ConLaBaseOcupadaAvisaYSePuedeRepetir()
    {
        usarSqlite("?espera=1");
        QVERIFY(abrir());
        consultar(kPosicion);
        teclear("txtUnidEstNEW", "5");
        base->ejecutar("BEGIN EXCLUSIVE"); // another program writing the file
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QCOMPARE(mensajes.textos(),
                 QStringList{"Otro usuario está modificando la Ncm 8901.10.00.000L en este momento.\r\n\r\n"
                             "Espere a que termine y vuelva a intentarlo."});
        QCOMPARE(mensajes.cajas.first().titulo, QString("Telquin"));
        QCOMPARE(mensajes.cajas.first().icono, Icono::Critico);
        QVERIFY(terminado->isEmpty());
        QVERIFY(frm->isVisible());
        QCOMPARE(texto("txtNcm"), kPosicion);
        QCOMPARE(texto("txtUnidEst"), QString("07"));
        QCOMPARE(texto("txtUnidEstNEW"), QString("05"));
        base->ejecutar("ROLLBACK");
        QCOMPARE(base->unidad("8901.10.00", "000", "L"), QString("07"));

        mensajes.cajas.clear();
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QVERIFY2(mensajes.textos().value(0).startsWith("Cambio en la Ncm 8901.10.00.000L realizado correctamente:"),
                 qPrintable(mensajes.textos().join(" | ")));
        QCOMPARE(base->unidad("8901.10.00", "000", "L"), QString("05"));
    }

    void f9ConUnaCondicionPasajera_data()
    {
        QTest::addColumn<CondicionPasajera>("condicion");
        QTest::addColumn<QString>("caja");
        QTest::newRow("interbloqueo") << CondicionPasajera::Interbloqueo
                                      << "La base de datos detuvo el cambio de la Ncm 8901.10.00.000L porque otro "
                                         "usuario esperaba a la vez por las mismas filas.\r\n\r\nVuelva a intentarlo.";
        QTest::newRow("sentencia cancelada")
            << CondicionPasajera::Cancelada
            << "Se canceló la sentencia sobre la Ncm 8901.10.00.000L en el servidor.\r\n\r\nVuelva a intentarlo.";
    }

    void f9ConUnaCondicionPasajera()
    {
        QFETCH(CondicionPasajera, condicion);
        QFETCH(QString, caja);
        GuionGrabador guion;
        guion.pasajeraEnEjecutar = condicion;
        usarGrabador(guion);
        QVERIFY(abrir());
        consultar(kPosicion);
        teclear("txtUnidEstNEW", "5");
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        QCOMPARE(mensajes.textos(), QStringList{caja});
        QCOMPARE(mensajes.cajas.first().titulo, QString("Telquin"));
        QCOMPARE(mensajes.cajas.first().icono, Icono::Critico);
        QVERIFY(terminado->isEmpty());
        QVERIFY(frm->isVisible());
        QCOMPARE(texto("txtNcm"), kPosicion);
        QCOMPARE(texto("txtUnidEst"), QString("07"));
        QCOMPARE(texto("txtUnidEstNEW"), QString("05"));
    }

    // --- The change journal and Ctrl+Z ---

    void f9AnotaYCtrlZDeshace()
    {
        usarSqlite();
        QVERIFY(abrir());
        guardarCincoEnLaMuestra();
        QList<Anotacion> cambios = bitacora();
        QCOMPARE(cambios.size(), 1);
        QCOMPARE((QStringList{cambios[0].posicion, cambios[0].anterior, cambios[0].nueva, cambios[0].origen,
                              cambios[0].base}),
                 (QStringList{kPosicion, "07", "05", "ventana", base->url()}));
        QVERIFY(!cambios[0].usuario.isEmpty() && cambios[0].fecha.isValid());

        // Typing in a field is undone first, by the field.
        teclear("txtUnidEstNEW", "3");
        mensajes.cajas.clear();
        pulsar("txtUnidEstNEW", Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(texto("txtUnidEstNEW"), QString());
        QVERIFY(mensajes.cajas.isEmpty());

        deshacer(false);
        QCOMPARE(mensajes.textos(),
                 QStringList{"¿Deshacer el cambio de la Ncm 8901.10.00.000L?\r\n\r\n"
                             "Unidad Estadistica actual:05\r\nVolverá a ser:07"});
        QVERIFY(mensajes.cajas[0].siNo && mensajes.cajas[0].noPorDefecto);
        QCOMPARE(mensajes.cajas[0].icono, Icono::Pregunta);
        QCOMPARE(base->unidad("8901.10.00", "000", "L"), QString("05"));
        QCOMPARE(bitacora().size(), 1);

        mensajes.cajas.clear();
        deshacer(true);
        QCOMPARE(mensajes.textos().value(1),
                 QString("Cambio en la Ncm 8901.10.00.000L deshecho:\r\n\r\n"
                         "Unidad Estadistica anterior:05\r\nUnidad Estadistica actual:07"));
        QCOMPARE(mensajes.cajas.value(1).icono, Icono::Informacion);
        QCOMPARE(base->unidad("8901.10.00", "000", "L"), QString("07"));
        cambios = bitacora();
        QCOMPARE(cambios.size(), 2);
        QCOMPARE((QStringList{cambios[1].anterior, cambios[1].nueva, cambios[1].origen}),
                 (QStringList{"05", "07", "deshacer"}));

        // Nothing left to undo: nothing happens.
        mensajes.cajas.clear();
        deshacer(true);
        QVERIFY(mensajes.cajas.isEmpty());
    }

    void deshacerDevuelveElNuloYRespetaAOtroUsuario()
    {
        usarSqlite();
        QVERIFY(abrir());
        teclear("txtNcm", "9503.00.10.000B"); // unit null in the sample
        teclear("txtUnidEstNEW", "5");
        pulsar("txtUnidEstNEW", Qt::Key_F9);
        campo("txtNcm")->clear();
        teclear("txtNcm", kPosicion);
        teclear("txtUnidEstNEW", "6");
        pulsar("txtNcm", Qt::Key_F9);
        QCOMPARE(bitacora().value(0).anterior, QString());

        // Another user changes the last one meanwhile: its undo writes nothing.
        base->ejecutar(R"(UPDATE NCM SET "012" = '09' WHERE "001" = '8901.10.00')");
        mensajes.cajas.clear();
        deshacer(true);
        QCOMPARE(
            mensajes.textos().value(1),
            QString(
                "La Ncm 8901.10.00.000L ya no tiene la unidad 06: otro usuario la cambió. No se deshizo el cambio."));
        QCOMPARE(mensajes.cajas.value(1).icono, Icono::Critico);
        QCOMPARE(base->unidad("8901.10.00", "000", "L"), QString("09"));

        // The one before is next, and comes back null.
        mensajes.cajas.clear();
        deshacer(true);
        QVERIFY2(mensajes.textos().value(0).endsWith("Volverá a ser:(vacía)"),
                 qPrintable(mensajes.textos().join(" | ")));
        QCOMPARE(base->unidad("9503.00.10", "000", "B"), QString("<null>"));
        QCOMPARE(bitacora().size(), 3);
        QVERIFY(terminado->isEmpty());
    }

    void registroQueNoSePuedeEscribir()
    {
        QTemporaryDir otro;
        QVERIFY(QDir(otro.path()).mkpath("telquin/cambios.csv")); // a folder where the file should be
        qputenv("XDG_STATE_HOME", otro.path().toUtf8());
        const auto volver = qScopeGuard([this] { qputenv("XDG_STATE_HOME", estado.path().toUtf8()); });
        usarSqlite();
        QVERIFY(abrir());
        // The success box, then the cut, then the warning.
        QStringList posicionAlAbrir;
        mensajes.alAbrir = [&](const Caja &) { posicionAlAbrir << campo("txtNcm")->text(); };
        guardarCincoEnLaMuestra();
        QCOMPARE(posicionAlAbrir, QStringList({kPosicion, kPosicion.left(14)}));
        QCOMPARE(mensajes.cajas.size(), 2);
        QVERIFY(mensajes.textos()[0].startsWith("Cambio en la Ncm 8901.10.00.000L realizado correctamente:"));
        QVERIFY2(
            mensajes.textos()[1].startsWith("El cambio se guardó en la base de datos, pero no se pudo anotar en el "
                                            "registro de cambios "
                                            + otro.filePath("telquin/cambios.csv") + ": "),
            qPrintable(mensajes.textos()[1]));
        QCOMPARE(mensajes.cajas[1].icono, Icono::Advertencia);
        QVERIFY(terminado->isEmpty());
    }

    void f9LoVeLaVentanaAntesQueElCampoYNoLoTraga()
    {
        usarGrabador();
        QVERIFY(abrir());
        teclear("txtNcm", kPosicion);
        QStringList orden;
        mensajes.alAbrir = [&](const Caja &) { orden << "caja"; };
        // A key the field leaves unused travels on to the window: seen here after the field.
        struct Espia : QObject {
            QStringList &orden;
            explicit Espia(QStringList &o) : orden(o) { }
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_F9)
                    orden << "tras el campo";
                return false;
            }
        } espia(orden);
        frm->installEventFilter(&espia);
        pulsar("txtNcm", Qt::Key_F9);
        QCOMPARE(orden, (QStringList{"caja", "tras el campo"}));
    }

    void errorDelComponenteEnUnaTecla_data()
    {
        QTest::addColumn<Qt::Key>("tecla");
        QTest::newRow("Enter") << Qt::Key_Return;
        QTest::newRow("F9") << Qt::Key_F9;
    }

    void errorDelComponenteEnUnaTecla()
    {
        QFETCH(Qt::Key, tecla);
        usarGrabador();
        QVERIFY(abrir());
        teclear("txtNcm", kPosicion);
        teclear("txtUnidEstNEW", "5");
        grabador->guion().errorEnSentencia = true;
        pulsar("txtNcm", tecla);
        QCOMPARE(mensajes.textos(), QStringList{"Fallo de prueba en la sentencia."});
        QCOMPARE(mensajes.cajas.first().titulo, QString("Telquin"));
        QCOMPARE(mensajes.cajas.first().icono, Icono::Critico);
        QCOMPARE(terminado->size(), 1);
        QVERIFY(terminado->first().first().toInt() != 0);
        QVERIFY(ComponenteGrabador::llamadas().filter("Ejecutar").isEmpty());
        QCOMPARE(texto("txtUnidEst"), QString());
        QCOMPARE(texto("txtNcm"), kPosicion);
    }

    // --- Layout ---

    void disposicion_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<qreal>("puntos");
        QTest::newRow("txtNcm") << "txtNcm" << QRect(1185, 840, 1905, 330) << 9.0;
        QTest::newRow("Lbl_Ncm") << "Lbl_Ncm" << QRect(1290, 585, 1710, 195) << 8.25;
        QTest::newRow("Lbl_UnidEst") << "Lbl_UnidEst" << QRect(345, 1740, 1545, 195) << 8.25;
        QTest::newRow("txtUnidEst") << "txtUnidEst" << QRect(885, 1980, 360, 330) << 9.0;
        QTest::newRow("Label1") << "Label1" << QRect(2415, 1755, 1545, 195) << 8.25;
        QTest::newRow("txtUnidEstNEW") << "txtUnidEstNEW" << QRect(2955, 1995, 360, 330) << 9.0;
        QTest::newRow("Lbl_Va") << "Lbl_Va" << QRect(600, 1470, 1020, 195) << 8.25;
        QTest::newRow("Label2") << "Label2" << QRect(2655, 1485, 930, 195) << 8.25;
        QTest::newRow("Lbl_Menu") << "Lbl_Menu" << QRect(0, 2550, 4230, 255) << 8.25;
        QTest::newRow("Lbl_Version") << "Lbl_Version" << QRect(180, 120, 3870, 195) << 8.25;
        QTest::newRow("Shape") << "Shape" << QRect(0, -15, 4230, 450) << -1.0;
    }

    void disposicion()
    {
        QFETCH(QString, nombre);
        QFETCH(QRect, twips);
        QFETCH(qreal, puntos);
        usarGrabador();
        crearVentana();
        QCOMPARE(frm->size(), QSize(4230 / 15, 2835 / 15));
        QCOMPARE(frm->minimumSize(), frm->maximumSize());
        const QWidget *w = frm->findChild<QWidget *>(nombre);
        QVERIFY(w);
        QCOMPARE(w->geometry(), QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
        if (puntos > 0) {
            QCOMPARE(w->font().pointSizeF(), puntos);
            QVERIFY(w->font().bold());
        }
    }

    void aspecto()
    {
        usarGrabador();
        crearVentana();
        const auto etiqueta = [&](const char *n) { return frm->findChild<QLabel *>(QLatin1String(n)); };
        QCOMPARE(etiqueta("Lbl_Menu")->text(), QString("[F9] - Guardar Cambio   [ESC] - Salir "));
        QVERIFY(etiqueta("Lbl_Menu")->alignment() & Qt::AlignRight);
        QCOMPARE(etiqueta("Lbl_Menu")->palette().color(QPalette::Window), QColor(224, 224, 224));
        QCOMPARE(etiqueta("Lbl_Version")->palette().color(QPalette::WindowText), QColor(192, 0, 0));
        QCOMPARE(frm->findChild<QWidget *>("Shape")->palette().color(QPalette::Window), QColor(Qt::white));
        frm->show();
        QVERIFY(QTest::qWaitForWindowActive(frm.get()));
        QCOMPARE(QApplication::focusWidget(), campo("txtNcm"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), campo("txtUnidEst"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), campo("txtUnidEstNEW"));
        for (const char *n : {"txtNcm", "txtUnidEst", "txtUnidEstNEW"})
            QCOMPARE(campo(n)->alignment(), Qt::AlignCenter);
        QCOMPARE(campo("txtNcm")->accessibleName(), QString("Posicion Arancelaria"));
        // The two unit fields share a label's text; a screen reader names each apart.
        QCOMPARE(etiqueta("Lbl_UnidEst")->text(), etiqueta("Label1")->text());
        QCOMPARE(campo("txtUnidEst")->accessibleName(), QString("unidad estadística actual"));
        QCOMPARE(campo("txtUnidEstNEW")->accessibleName(), QString("nueva unidad estadística"));
        QCOMPARE(frm->windowTitle(), QString("ZAFKELO Telquin"));
    }

    // The focus is always in a field: its menu, from the keyboard too, starts with the
    // window's actions, then the field's own. One key press opens one menu, also where
    // the system sends a context menu event before the Menu key (X11).
    void menuDeLosCampos_data()
    {
        QTest::addColumn<int>("tecla");
        QTest::addColumn<bool>("comoX11");
        QTest::newRow("tecla Menú") << int(Qt::Key_Menu) << false;
        QTest::newRow("Mayús+F10") << int(Qt::Key_F10) << false;
        QTest::newRow("tecla Menú en X11") << int(Qt::Key_Menu) << true;
    }

    void menuDeLosCampos()
    {
        QFETCH(int, tecla);
        QFETCH(bool, comoX11);
        usarGrabador();
        QVERIFY(abrir());
        QList<QStringList> menus;
        QTimer vigia;
        connect(&vigia, &QTimer::timeout, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                menus << QStringList();
                for (const QAction *a : menu->actions())
                    menus.back() << a->text().remove(u'&').section(u'\t', 0, 0);
                menu->close();
            }
        });
        vigia.start(10);
        QLineEdit *c = campo("txtUnidEstNEW");
        QContextMenuEvent delTeclado(QContextMenuEvent::Keyboard, {}, c->mapToGlobal(QPoint()));
        if (comoX11)
            QApplication::sendEvent(c, &delTeclado);
        QTest::keyClick(c, Qt::Key(tecla), tecla == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
        QTest::qWait(50);
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus[0].mid(0, 3), (QStringList{"Deshacer el último cambio", "Abrir el registro de cambios", ""}));
        QVERIFY2(menus[0].indexOf("Copiar") > 2 && menus[0].contains("Seleccionar todo"),
                 qPrintable(menus[0].join(", ")));
    }

    // --- Unit names and the check-letter hint ---

    void nombresDeLasUnidades_data()
    {
        QTest::addColumn<QString>("guardada"); // stored for kPosicion; empty stores NULL
        QTest::addColumn<QString>("tecleada");
        QTest::addColumn<QStringList>("nombres"); // under the current unit, under the new one
        const QString noOficial = QStringLiteral("código no oficial");
        QTest::newRow("oficiales") << "07"
                                   << "5" << QStringList{"UNIDAD", "LITROS"};
        QTest::newRow("guardada como numero") << "7"
                                              << "08" << QStringList{"UNIDAD", "PAR"};
        QTest::newRow("no oficiales") << "38"
                                      << "-1" << QStringList{noOficial, noOficial};
        QTest::newRow("vacias") << ""
                                << "" << QStringList{"", ""};
        QTest::newRow("nombre largo") << "25"
                                      << "98" << QStringList{"JUEGO O PAQUETE MAZO DE NAIPES", "OTRAS UNIDADES"};
    }

    void nombresDeLasUnidades()
    {
        QFETCH(QString, guardada);
        QFETCH(QString, tecleada);
        QFETCH(QStringList, nombres);
        usarSqlite();
        base->ejecutar(QStringLiteral(R"(UPDATE NCM SET "012" = %1 WHERE "001" = '8901.10.00')")
                           .arg(guardada.isEmpty() ? QStringLiteral("NULL") : "'" + guardada + "'"));
        QVERIFY(abrir());
        consultar(kPosicion);
        teclear("txtUnidEstNEW", tecleada);
        const char *campos[] = {"txtUnidEst", "txtUnidEstNEW"};
        const char *notas[] = {"Lbl_NombreUnidEst", "Lbl_NombreUnidEstNEW"};
        for (int i = 0; i < 2; ++i) {
            const QLabel *l = nota(notas[i]);
            const QString &nombre = nombres[i];
            QCOMPARE(l->toolTip(), nombre);
            QCOMPARE(campo(campos[i])->accessibleDescription(), nombre);
            // Whole when it fits, else cut with an ellipsis.
            QVERIFY(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width());
            QVERIFY2(l->text() == nombre
                         || (l->text().endsWith(QChar(0x2026)) && nombre.startsWith(l->text().chopped(1))),
                     qPrintable(l->text()));
            if (!nombre.isEmpty())
                QCOMPARE(l->palette().color(QPalette::WindowText) == frm->palette().color(QPalette::WindowText),
                         nombre != "código no oficial");
        }
    }

    void pistaDeLaLetra_data()
    {
        QTest::addColumn<QString>("posicion");
        QTest::addColumn<QString>("pista");
        QTest::newRow("letra correcta") << kPosicion << "";
        QTest::newRow("letra equivocada") << "8901.10.00.000M"
                                          << "La letra de control debería ser L";
        QTest::newRow("minuscula") << "8901.10.00.000l"
                                   << "La letra de control debería ser L";
        QTest::newRow("fuera del formato") << "8901-10-00-000M"
                                           << "";
    }

    void pistaDeLaLetra()
    {
        QFETCH(QString, posicion);
        QFETCH(QString, pista);
        usarGrabador();
        QVERIFY(abrir());
        teclear("txtNcm", posicion);
        QCOMPARE(nota("Lbl_Pista")->text(), pista);
        QCOMPARE(campo("txtNcm")->accessibleDescription(), pista);
        pulsar("txtNcm", Qt::Key_Backspace);
        teclear("txtNcm", "L");
        QCOMPARE(nota("Lbl_Pista")->text(), QString());
    }

    // A warning of the component reaches the window's user in a box, after the start-up
    // warning, also when it comes while the parameters load; each text once a run.
    void avisosDelComponente()
    {
        QTemporaryDir configuracion;
        const QString conf = configuracion.path() + "/telquin/dam.conf";
        QVERIFY(QDir().mkpath(configuracion.path() + "/telquin"));
        QFile archivo(conf);
        QVERIFY(archivo.open(QIODevice::WriteOnly));
        archivo.write("[database]\nurl = \"postgresql://ana:secreta@servidor.example/aduana\"\n");
        archivo.close();
        QVERIFY(archivo.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const QByteArray antes = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", configuracion.path().toUtf8());
        const auto restaurar = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", antes); });
        usarSqlite(); // DAM_DATABASE_URL names the database; the file is read all the same

        const auto cargar = [&] {
            mensajes = {};
            crearVentana();
            mensajes.respuestas = {true};
            return frm->Form_Load();
        };
        QVERIFY2(cargar(), qPrintable(mensajes.textos().join(" | ")));
        QCOMPARE(mensajes.cajas.size(), 2);
        QVERIFY(mensajes.cajas[0].siNo);
        const Caja aviso = mensajes.cajas[1];
        QVERIFY2(aviso.texto.startsWith(conf + " guarda una clave y otros usuarios pueden leerlo"),
                 qPrintable(aviso.texto));
        QCOMPARE(aviso.titulo, QString("Telquin"));
        QCOMPARE(aviso.icono, Icono::Advertencia);
        QVERIFY(!aviso.siNo);

        // The same text again, from this window or the next: no second box.
        avisarDelComponente("telquin: " + aviso.texto);
        QCOMPARE(mensajes.cajas.size(), 2);
        QVERIFY(cargar());
        QCOMPARE(mensajes.cajas.size(), 1);
        avisarDelComponente("telquin: otro aviso de la prueba");
        QCOMPARE(mensajes.textos().mid(1), QStringList{"otro aviso de la prueba"});

        // Answered No, the start-up warning ends the program: nothing more is shown.
        frm.reset();
        mensajes = {};
        crearVentana();
        avisarDelComponente("telquin: un aviso antes de la pregunta");
        QVERIFY(!frm->Form_Load());
        QCOMPARE(mensajes.cajas.size(), 1);
    }

    // Every label whole with the fonts of this system, each at the largest size (up to
    // the layout's own) at which it fits. Run once more with DejaVu Sans as the only
    // font, as on a Debian without fonts-liberation; TELQUIN_FAMILIA_PRUEBA then names
    // the family the labels must be drawn in.
    void etiquetasEnteras()
    {
        usarGrabador();
        crearVentana();
        const QString familia = qEnvironmentVariable("TELQUIN_FAMILIA_PRUEBA");
        QStringList vistas;
        for (const QLabel *l : frm->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            if (l->text().isEmpty())
                continue; // the notes, empty until something is typed
            const QFont f = l->font();
            const QString quien = QStringLiteral("%1 «%2» en %3 %4 pt: %5 de %6 px")
                                      .arg(l->objectName(), l->text(), QFontInfo(f).family())
                                      .arg(f.pointSizeF())
                                      .arg(l->fontMetrics().horizontalAdvance(l->text()))
                                      .arg(l->contentsRect().width());
            vistas << l->objectName();
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width(), qPrintable(quien));
            QVERIFY2(f.pointSizeF() <= 8.25, qPrintable(quien));
            QFont mayor = f;
            mayor.setPointSizeF(f.pointSizeF() + 0.25);
            QVERIFY2(f.pointSizeF() == 8.25
                         || QFontMetrics(mayor, l).horizontalAdvance(l->text()) > l->contentsRect().width(),
                     qPrintable(quien));
            if (!familia.isEmpty())
                QVERIFY2(QFontInfo(f).family() == familia, qPrintable(quien));
        }
        vistas.sort();
        QCOMPARE(vistas,
                 (QStringList{"Label1", "Label2", "Lbl_Menu", "Lbl_Ncm", "Lbl_UnidEst", "Lbl_Va", "Lbl_Version"}));
    }

    void notasEnHuecosLibres()
    {
        usarGrabador();
        crearVentana();
        for (const char *n : {"Lbl_Pista", "Lbl_NombreUnidEst", "Lbl_NombreUnidEstNEW"}) {
            const QLabel *l = nota(n);
            QVERIFY2(frm->rect().contains(l->geometry()), n);
            for (const QWidget *otro : frm->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                QVERIFY2(otro == l || !otro->geometry().intersects(l->geometry()), qPrintable(otro->objectName()));
            QCOMPARE(l->font().pointSizeF(), 7.0);
            QCOMPARE(l->focusPolicy(), Qt::NoFocus);
        }
    }
};

QTEST_MAIN(TstVentana)
#include "tst_ventana.moc"
