// SPDX-License-Identifier: GPL-3.0-or-later
// Where the component finds its database and how it shows the address: these do
// not depend on the database under test.

#include "archivos/Bitacora.h"
#include "dam/ComponenteDAM.h"
#include "dam/Direccion.h"
#include "dam/Parametros.h"
#include "data/Clases.h"

#include <QProcess>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kClave = QStringLiteral("Secreta99");

[[nodiscard]] bool escribir(const QString &ruta, const QByteArray &contenido)
{
    QFile archivo(ruta);
    return QDir().mkpath(QFileInfo(ruta).path()) && archivo.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && archivo.write(contenido) == contenido.size();
}

// The message of the ErrorComponente the call raises; empty when it raises none.
template <typename Llamada>
QString errorDe(Llamada &&llamada)
{
    try {
        llamada();
    } catch (const ErrorComponente &e) {
        return e.mensaje();
    }
    return {};
}

// What the call writes on standard error.
template <typename Llamada>
QString errorEstandarDe(Llamada &&llamada)
{
    QTemporaryFile archivo;
    const int original = ::dup(STDERR_FILENO);
    if (archivo.open())
        ::dup2(archivo.handle(), STDERR_FILENO);
    llamada();
    ::dup2(original, STDERR_FILENO);
    ::close(original);
    archivo.seek(0);
    return QString::fromUtf8(archivo.readAll());
}

} // namespace

// Parameters and files: these do not depend on the database under test.
class TstParametros : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registrarComponenteDAM(); }

    void cleanup()
    {
        qunsetenv("DAM_DATABASE_URL");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
    }

    void archivoQueFaltaNoSeCrea()
    {
        QTemporaryDir dir;
        const QString ruta = dir.filePath("falta.sqlite");
        qputenv("DAM_DATABASE_URL", ("sqlite:" + ruta).toUtf8());
        const auto oDAM = CrearObjeto(kClaseDAM);
        try {
            oDAM->loadparameters();
            QFAIL("una base que falta debe ser un error del componente");
        } catch (const ErrorComponente &e) {
            QVERIFY2(e.mensaje().contains(ruta), qPrintable(e.mensaje()));
        }
        QVERIFY(!QFile::exists(ruta));
    }

    void ordenDeLosParametros()
    {
        QTemporaryDir config;
        QTemporaryDir maquina;
        QTemporaryDir datos;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_CONFIG_DIRS", maquina.path().toUtf8());
        qputenv("XDG_DATA_HOME", datos.path().toUtf8());
        QCOMPARE(resolverParametros().url, "sqlite:" + datos.path() + "/telquin/ncm.sqlite");

        QVERIFY(QDir(maquina.path()).mkpath("telquin"));
        QFile deLaMaquina(maquina.filePath("telquin/dam.conf"));
        QVERIFY(deLaMaquina.open(QIODevice::WriteOnly));
        deLaMaquina.write("[database]\nurl=sqlite:/srv/comun.sqlite\n");
        deLaMaquina.close();
        QCOMPARE(resolverParametros().url, QString("sqlite:/srv/comun.sqlite"));

        QVERIFY(QDir(config.path()).mkpath("telquin"));
        QFile conf(config.filePath("telquin/dam.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[otra]\nurl=sqlite:/no.sqlite\n[database]\n; comentario\nurl=sqlite:/srv/tarifas.sqlite\n");
        conf.close();
        const QString error = errorDe([] { (void)resolverParametros().url; });
        QVERIFY2(error.contains(conf.fileName() + ": la línea 1 tiene una sección desconocida «otra»"),
                 qPrintable(error));

        // Connection strings carry ";" and "," and may be quoted or not.
        for (const QByteArray &valor :
             {QByteArray("odbc:DSN=a,b;UID=u;PWD=p"), QByteArray("\"odbc:DSN=a,b;UID=u;PWD=p\"")}) {
            QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
            conf.write("[database]\nurl = " + valor + "\n");
            conf.close();
            QCOMPARE(resolverParametros().url, QString("odbc:DSN=a,b;UID=u;PWD=p"));
        }

        qputenv("DAM_DATABASE_URL", "sqlite:/otra.sqlite");
        QCOMPARE(resolverParametros().url, QString("sqlite:/otra.sqlite"));
    }

    // An empty `visible`: the address could not be read and nothing of it is shown.
    // `clave` must appear in no message (for a short password, the text around it).
    void formasDesconocidasYClaves_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("clave");
        const auto fila = [](const char *nombre, const char *url, const char *visible,
                             const char *clave = "Secreta99") {
            QTest::newRow(nombre) << QString::fromUtf8(url) << QString::fromUtf8(visible) << QString::fromUtf8(clave);
        };
        fila("forma desconocida", "mysql://u:secreta@h/db", "", "secreta");
        fila("postgres con clave", "postgresql://u:secreta@h:5/db", "postgresql://u:***@h:5/db", "secreta");
        fila("odbc con clave", "odbc:DSN=t;UID=u;PWD=secreta", "odbc:DSN=t;UID=u;PWD=***", "secreta");
        fila("odbc con clave entre llaves", "odbc:DSN=t;pwd={se;creta}", "odbc:DSN=t;pwd=***", "se;creta");
        fila("arroba y almohadilla crudas", "postgresql://ana:pa@ss#Wd99@/aduana?host=/s",
             "postgresql://ana:***@/aduana?host=/s", "pa@ss#Wd99");
        fila("barra y arroba crudas", "postgresql://ana:x@h/y@srv:5/db", "postgresql://ana:***@srv:5/db", "x@h/y");
        fila("clave en la consulta", "postgresql:///db?user=ana&password=p%40q&sslmode=require",
             "postgresql:///db?user=ana&password=***&sslmode=require", "p%40q");
        fila("odbc con llave doblada", "odbc:DSN=aduana;UID=ana;PWD={Sec}}ret;Tail99}",
             "odbc:DSN=aduana;UID=ana;PWD=***", "Tail99");
        fila("odbc con llave sin cerrar", "odbc:DSN=a;PWD={abier;ta", "", "abier");
        fila("servidor ilegible", "postgresql://ana:pw@mal servidor/db", "", "ana:pw");
        fila("espera en la dirección", "odbc:DSN=a;espera=3;PWD=x", "odbc:DSN=a;PWD=***", "PWD=x");
        // Slightly malformed: blanks, case, a lost "//", "@" or ";", a stray quote.
        fila("blancos alrededor", "\t odbc:DSN=x;PWD=Secreta99 \n", "odbc:DSN=x;PWD=***");
        fila("ODBC", "ODBC:DSN=x;PWD=Secreta99", "odbc:DSN=x;PWD=***");
        fila("Odbc", "Odbc:DSN=x;UID=ana;PWD=Secreta99", "odbc:DSN=x;UID=ana;PWD=***");
        fila("PostgreSQL", "PostgreSQL://ana:Secreta99@h/db", "postgresql://ana:***@h/db");
        fila("postgresql:/", "postgresql:/ana:Secreta99@h/db", "");
        fila("postgresql: sin barras", "postgresql:ana:Secreta99@h/db", "");
        fila("usuario con barra", "postgresql://an/a:Secreta99@h/db", "");
        fila("usuario con pregunta", "postgresql://an?a:Secreta99@h/db", "");
        fila("usuario;password=", "postgresql://ana;password=Secreta99@h/db", "");
        fila("arroba por dos puntos", "postgresql://ana@Secreta99@h/db", "");
        fila("arroba olvidada", "postgresql://ana:Secreta99/h/db", "");
        fila("ajuste mal escrito", "postgresql://ana@h/db?pasword=Secreta99", "");
        fila("clave del certificado", "postgresql://h/db?sslpassword=Secreta99", "postgresql://h/db?sslpassword=***");
        fila("comillas simples", "'postgresql://ana:Secreta99@h/db'", "");
        fila("comilla doble sin cerrar", "\"odbc:DSN=x;PWD=Secreta99", "");
        fila("odbc sin punto y coma", "odbc:DSN=x;UID=ana PWD=Secreta99", "");
        fila("odbc con dos puntos", "odbc:DSN=x;PWD:Secreta99", "");
        fila("odbc con texto tras la llave", "odbc:DSN=x;PWD={Secre}ta99", "", "Secre");
        // Read, with a problem of its own: shown, password hidden.
        fila("puerto fuera de rango", "postgresql://ana:Secreta99@h:70000/db", "postgresql://ana:***@h:70000/db");
    }

    void formasDesconocidasYClaves()
    {
        QFETCH(QString, url);
        QFETCH(QString, visible);
        QFETCH(QString, clave);
        QCOMPARE(leerDireccion(url).visible, visible);

        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_CONFIG_DIRS", config.filePath("ninguna").toUtf8());
        qputenv("DAM_DATABASE_URL", url.toUtf8());
        const auto oDAM = CrearObjeto(kClaseDAM);
        const QString m = errorDe([&] { oDAM->loadparameters(); });
        QVERIFY2(!m.isEmpty() && !m.contains(clave), qPrintable(m));
        QVERIFY2(!visible.isEmpty() || m.contains("que da la variable DAM_DATABASE_URL no es válida"), qPrintable(m));
    }

    void direccionesLeidas_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("partes"); // usuario, clave, host, puerto, base, espera
        QTest::newRow("caracteres crudos") << "postgresql://ana:pa@ss#Wd/9?9@db.example:6543/aduana"
                                           << QStringList{"ana", "pa@ss#Wd/9?9", "db.example", "6543", "aduana", "0"};
        QTest::newRow("codificada") << "postgresql://ana%40x:p%3Aw%25@h/a%20b"
                                    << QStringList{"ana@x", "p:w%", "h", "-1", "a b", "0"};
        QTest::newRow("porcentaje suelto")
            << "postgresql://ana:50%off@h/db" << QStringList{"ana", "50%off", "h", "-1", "db", "0"};
        QTest::newRow("IPv6 y consulta") << "postgresql://[::1]:5433/db?user=ana&password=s%26c&espera=12"
                                         << QStringList{"ana", "s&c", "::1", "5433", "db", "12"};
        QTest::newRow("socket") << "postgres://ana@/db?host=/var/run/postgresql&port=5432"
                                << QStringList{"ana", "", "/var/run/postgresql", "5432", "db", "0"};
    }

    void direccionesLeidas()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, partes);
        const Direccion d = leerDireccion(url);
        QCOMPARE(d.problema, QString());
        QCOMPARE(
            (QStringList{d.usuario, d.clave, d.host, QString::number(d.puerto), d.base, QString::number(d.espera)}),
            partes);
    }

    void archivoDeParametrosIlegible_data()
    {
        QTest::addColumn<QByteArray>("contenido");
        QTest::addColumn<QString>("dice");
        QTest::newRow("sección sin cerrar")
            << QByteArray("[database\nurl=sqlite:/x.sqlite\n") << "la línea 1 abre una sección";
        QTest::newRow("línea sin igual") << QByteArray("[database]\nurl=postgresql://a:secreto@h/db\nsecreto\n")
                                         << "la línea 3 no es una sección";
        QTest::newRow("espera fuera de rango")
            << QByteArray("[database]\n\nespera = 90\n") << "la línea 3 da a «espera»";
        QTest::newRow("espera que no es número") << QByteArray("[database]\nespera=5s\n") << "la línea 2 da a «espera»";
    }

    void archivoDeParametrosIlegible()
    {
        QFETCH(QByteArray, contenido);
        QFETCH(QString, dice);
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_CONFIG_DIRS", config.filePath("ninguna").toUtf8());
        QVERIFY(QDir(config.path()).mkpath("telquin"));
        const QString ruta = config.filePath("telquin/dam.conf");
        QFile conf(ruta);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(contenido);
        conf.close();
        try {
            (void)resolverParametros();
            QFAIL("un archivo de parámetros ilegible debe ser un error");
        } catch (const ErrorComponente &e) {
            QVERIFY2(e.mensaje().contains(ruta) && e.mensaje().contains(dice), qPrintable(e.mensaje()));
            QVERIFY2(!e.mensaje().contains("secreto"), qPrintable(e.mensaje()));
        }
    }

    // Every line of every dam.conf is checked. `esperado`: part of the error ({U}, {M}:
    // the user's and the machine's file), or the address, its origin and the wait.
    void lineasDelArchivo_data()
    {
        QTest::addColumn<QByteArray>("usuario"); // null: no file
        QTest::addColumn<QString>("esperado");
        QTest::addColumn<QByteArray>("maquina");
        QTest::addColumn<QByteArray>("variable");
        const auto fila = [](const char *nombre, const char *usuario, const char *esperado,
                             const char *maquina = nullptr, const char *variable = nullptr) {
            QTest::newRow(nombre) << QByteArray(usuario) << QString::fromUtf8(esperado) << QByteArray(maquina)
                                  << QByteArray(variable);
        };
        fila("sección mal escrita", "[databse]\nurl=Secreta99",
             "{U}: la línea 1 tiene una sección desconocida «databse»");
        fila("sección que no es un nombre", "[url=Secreta99]", "{U}: la línea 1 tiene una sección desconocida (la");
        fila("clave mal escrita", "[database]\nulr=Secreta99", "{U}: la línea 2 tiene una clave desconocida «ulr»");
        fila("clave antes de la sección", "url=Secreta99\n[database]", "{U}: en la línea 1, la clave «url» está fuera");
        fila("dos puntos por igual", "[database]\nurl: odbc:DSN=x;PWD=Secreta99", "{U}: la línea 2 no es una sección");
        fila("url vacía", "[database]\nurl =", "{U}: en la línea 2, la clave «url» está vacía");
        fila("comillas vacías", "[database]\nespera=''", "{U}: en la línea 2, la clave «espera» está vacía");
        fila("clave repetida", "[database]\nurl=x\n#\n\nURL=Secreta99", "{U}: la clave «url» se repite (líneas 2 y 5)");
        fila("comilla sin cerrar", "[database]\nurl=\"Secreta99",
             "{U}: en la línea 2, las comillas del valor de «url»");
        fila("comilla sin abrir", "[database]\nurl=Secreta99'", "{U}: en la línea 2, las comillas del valor de «url»");
        fila("roto, con la variable", "[database]\nulr=Secreta99", "{U}: la línea 2 tiene una clave", nullptr,
             "sqlite:/v");
        fila("el de la máquina roto", "[database]\nurl=sqlite:/u\nespera=3", "{M}: la línea 1 no es", "espera: 9");
        fila("sin url", "[database]\nespera=7", "DAM_DATABASE_URL ni el archivo {U} ni el archivo {M} dan", "#");
        fila("comillas simples", "[database]\nurl = 'odbc:DSN=a,b;PWD=p'",
             "odbc:DSN=a,b;PWD=p, el archivo {U} en la línea 2, 5");
        fila("mayúsculas y comillas", "\n[DataBase]\nURL = \"sqlite:/u\"\nEspera = 9",
             "sqlite:/u, el archivo {U} en la línea 3, 9");
        fila("comentarios, blancos y BOM", "\xEF\xBB\xBF# a\n; b\n\n [database] \r\n url = sqlite:/u \r\n",
             "sqlite:/u, el archivo {U} en la línea 5, 5");
        fila("solo espera, url de la variable", "[database]\nespera=12", "sqlite:/v, la variable DAM_DATABASE_URL, 12",
             nullptr, "sqlite:/v");
        fila("solo espera, url de la máquina", "[database]\nespera=12", "sqlite:/m, el archivo {M} en la línea 2, 12",
             "[database]\nurl=sqlite:/m\nespera=3");
        fila("ni archivo ni variable", nullptr, "sqlite:{D}/telquin/ncm.sqlite, la dirección por defecto, 5");
    }

    void lineasDelArchivo()
    {
        QFETCH(QByteArray, usuario);
        QFETCH(QString, esperado);
        QFETCH(QByteArray, maquina);
        QFETCH(QByteArray, variable);
        QTemporaryDir raiz;
        qputenv("XDG_CONFIG_HOME", raiz.filePath("u").toUtf8());
        qputenv("XDG_CONFIG_DIRS", raiz.filePath("m").toUtf8());
        qputenv("XDG_DATA_HOME", raiz.filePath("d").toUtf8());
        if (!variable.isNull())
            qputenv("DAM_DATABASE_URL", variable);
        QVERIFY(usuario.isNull() || escribir(raiz.filePath("u/telquin/dam.conf"), usuario));
        QVERIFY(maquina.isNull() || escribir(raiz.filePath("m/telquin/dam.conf"), maquina));

        ParametrosDAM p;
        const QString error = errorDe([&] { p = resolverParametros(); });
        const QString m = error.isEmpty() ? QStringLiteral("%1, %2, %3").arg(p.url, p.origen).arg(p.espera) : error;
        esperado.replace("{U}", raiz.filePath("u/telquin/dam.conf"))
            .replace("{M}", raiz.filePath("m/telquin/dam.conf"))
            .replace("{D}", raiz.filePath("d"));
        QVERIFY2(!m.contains(kClave) && (error.isEmpty() ? m == esperado : m.contains(esperado)), qPrintable(m));
    }

    void esperaDelArchivo()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_CONFIG_DIRS", config.filePath("ninguna").toUtf8());
        QCOMPARE(resolverParametros().espera, 5);
        QVERIFY(QDir(config.path()).mkpath("telquin"));
        QFile conf(config.filePath("telquin/dam.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[database]\nespera = 12\n");
        conf.close();
        qputenv("DAM_DATABASE_URL", "sqlite:/otra.sqlite");
        const ParametrosDAM p = resolverParametros();
        QCOMPARE(p.url, QString("sqlite:/otra.sqlite"));
        QCOMPARE(p.espera, 12);
    }

    // The default database, missing on a first run: the message's commands create the
    // sample there, whatever the folder's name. (A file the user named gets no sample:
    // tst_linea's baseQueFalla.)
    void baseDeMuestraQueFalta()
    {
        QTemporaryDir raiz;
        qputenv("XDG_DATA_HOME", raiz.filePath("mis datos/d'ana").toUtf8());
        qputenv("XDG_CONFIG_HOME", raiz.filePath("config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", raiz.filePath("ninguna").toUtf8());
        const QString mensaje = errorDe([] { CrearObjeto(kClaseDAM)->loadparameters(); });
        QVERIFY2(
            mensaje.startsWith("No existe la base de datos " + raiz.filePath("mis datos/d'ana/telquin/ncm.sqlite")),
            qPrintable(mensaje));
        const QString ordenes = mensaje.section(u'\n', 1, 1);
        QVERIFY2(ordenes.startsWith("mkdir -p "), qPrintable(mensaje));
        QCOMPARE(QProcess::execute("sh", {"-c", ordenes}), 0);
        QCOMPARE(errorDe([] { CrearObjeto(kClaseDAM)->loadparameters(); }), QString());
    }

    // Only the user's own file is judged: the machine's is meant to be shared.
    void claveQueOtrosPuedenLeer_data()
    {
        QTest::addColumn<QString>("carpeta");
        QTest::addColumn<int>("permisos");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("avisa");
        const QString conClave = "postgresql://ana:" + kClave + "@servidor/aduana";
        QTest::newRow("legible por el grupo") << "usuario" << 0640 << conClave << true;
        QTest::newRow("solo del usuario") << "usuario" << 0600 << conClave << false;
        QTest::newRow("sin clave") << "usuario" << 0644 << "postgresql://ana@servidor/aduana" << false;
        QTest::newRow("el del equipo") << "maquina" << 0644 << conClave << false;
    }

    void claveQueOtrosPuedenLeer()
    {
        QFETCH(QString, carpeta);
        QFETCH(int, permisos);
        QFETCH(QString, url);
        QFETCH(bool, avisa);
        QTemporaryDir raiz;
        qputenv("XDG_CONFIG_HOME", raiz.filePath("usuario").toUtf8());
        qputenv("XDG_CONFIG_DIRS", raiz.filePath("maquina").toUtf8());
        const QString ruta = raiz.filePath(carpeta + "/telquin/dam.conf");
        QVERIFY(escribir(ruta, ("[database]\nurl = " + url).toUtf8()));
        QVERIFY(::chmod(QFile::encodeName(ruta).constData(), mode_t(permisos)) == 0);
        QString url1;
        QString url2;
        const QString error = errorEstandarDe([&] {
            url1 = resolverParametros().url;
            url2 = resolverParametros().url;
        });
        QCOMPARE(url1 + url2, url + url);
        QCOMPARE(error,
                 avisa ? "telquin: " + ruta + " guarda una clave y otros usuarios pueden leerlo; use chmod 600 " + ruta
                         + " o guarde la clave en ~/.pgpass\n"
                       : QString());
    }

    // Every mistake in dam.conf, DAM_DATABASE_URL or the address they give is the
    // configuration's, and says where it is; a database that cannot be reached is not.
    // `caso` is what stands at $XDG_CONFIG_HOME/telquin/dam.conf.
    void erroresDeConfiguracion_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QByteArray>("contenido");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("deConfiguracion");
        QTest::addColumn<QString>("dice"); // {U}: the user's dam.conf
        const auto fila = [](const char *nombre, const char *caso, const char *contenido, const char *variable,
                             bool deConfiguracion, const char *dice) {
            QTest::newRow(nombre) << QString::fromUtf8(caso) << QByteArray(contenido) << QByteArray(variable)
                                  << deConfiguracion << QString::fromUtf8(dice);
        };
        fila("FIFO", "fifo", "", "sqlite:/v", true, "{U}: no es un archivo común");
        fila("dispositivo", "/dev/null", "", "sqlite:/v", true, "{U}: no es un archivo común");
        fila("carpeta", "carpeta", "", "sqlite:/v", true, "{U}: es una carpeta, no un archivo");
        fila("sin permiso", "sin permiso", "[database]\nurl=sqlite:/u", nullptr, true,
             "{U}: no hay permiso para leerlo");
        fila("demasiado grande", "grande", "", nullptr, true, "{U}: es más grande que 1 MiB");
        fila("sección desconocida", "archivo", "[databse]\n", nullptr, true, "{U}: la línea 1 tiene una sección");
        fila("espera del archivo", "archivo", "[database]\nurl=sqlite:/u\nespera=90", nullptr, true,
             "{U}: la línea 3 da a «espera»");
        fila("sin dirección", "archivo", "[database]\nespera=3", nullptr, true, "ni el archivo {U} dan su dirección");
        fila("forma desconocida", "ninguno", "", "mysql://u@h/db", true, "que da la variable DAM_DATABASE_URL no es");
        fila("espera de la dirección", "ninguno", "", "sqlite:/x.sqlite?espera=99", true, "la espera debe ser");
        fila("puerto fuera de rango", "ninguno", "", "postgresql://u@h:70000/db", true, "no es válida");
        fila("llave sin cerrar", "archivo", "[database]\nurl=odbc:DSN=a;PWD={abc", nullptr, true,
             "que da el archivo {U} en la línea 2 no es válida");
        fila("base que falta", "ninguno", "", "sqlite:/no/existe/ncm.sqlite", false, "No existe la base de datos");
        fila("servidor que no responde", "archivo", "[database]\nurl=postgresql://u@127.0.0.1:1/db", nullptr, false,
             "No se puede abrir la base de datos");
    }

    void erroresDeConfiguracion()
    {
        QFETCH(QString, caso);
        QFETCH(QByteArray, contenido);
        QFETCH(QByteArray, variable);
        QFETCH(bool, deConfiguracion);
        QFETCH(QString, dice);
        if (caso == u"sin permiso" && ::geteuid() == 0)
            QSKIP("root reads any file");
        QTemporaryDir raiz;
        qputenv("XDG_CONFIG_HOME", raiz.filePath("u").toUtf8());
        qputenv("XDG_CONFIG_DIRS", raiz.filePath("m").toUtf8());
        if (!variable.isNull())
            qputenv("DAM_DATABASE_URL", variable);
        const QString ruta = raiz.filePath("u/telquin/dam.conf");
        QVERIFY(QDir().mkpath(raiz.filePath("u/telquin")));
        const QByteArray nombre = QFile::encodeName(ruta);
        if (caso == u"archivo" || caso == u"sin permiso")
            QVERIFY(escribir(ruta, contenido));
        if (caso == u"sin permiso")
            QCOMPARE(::chmod(nombre.constData(), 0), 0);
        if (caso == u"grande")
            QVERIFY(escribir(ruta, "[database]\n" + QByteArray(1 << 20, '#')));
        if (caso == u"fifo")
            QCOMPARE(::mkfifo(nombre.constData(), 0600), 0);
        if (caso.startsWith(u"/dev/"))
            QVERIFY(QFile::link(caso, ruta));
        if (caso == u"carpeta")
            QVERIFY(QDir().mkpath(ruta));

        QElapsedTimer reloj;
        reloj.start();
        bool esDeConfiguracion = false;
        const QString m = errorDe([&] {
            try {
                CrearObjeto(kClaseDAM)->loadparameters();
            } catch (const ErrorComponente &e) {
                esDeConfiguracion = dynamic_cast<const ErrorDeConfiguracion *>(&e) != nullptr;
                throw;
            }
        });
        QVERIFY2(reloj.elapsed() < 5000, qPrintable(QString::number(reloj.elapsed())));
        QVERIFY2(m.contains(QString(dice).replace("{U}", ruta)), qPrintable(m));
        QCOMPARE(esDeConfiguracion, deConfiguracion);
    }

    // With no HOME, or an empty one, the files go under the home folder the password
    // database gives, never under "/".
    void carpetaPersonalSinHome_data()
    {
        QTest::addColumn<QByteArray>("home"); // null: unset
        QTest::addColumn<bool>("delSistema");
        QTest::newRow("sin HOME") << QByteArray() << true;
        QTest::newRow("HOME vacío") << QByteArray("") << true;
        QTest::newRow("HOME dado") << QByteArray("/tmp/casa de ana") << false;
    }

    void carpetaPersonalSinHome()
    {
        QFETCH(QByteArray, home);
        QFETCH(bool, delSistema);
        const passwd *pw = ::getpwuid(::geteuid());
        if (!pw || !pw->pw_dir || QByteArray(pw->pw_dir) == "/" || QByteArray(pw->pw_dir).isEmpty())
            QSKIP("this user's entry gives no home folder but /");
        const QString esperada = delSistema ? QFile::decodeName(pw->pw_dir) : QString::fromUtf8(home);
        const QByteArray original = qgetenv("HOME");
        const bool habia = qEnvironmentVariableIsSet("HOME");
        for (const char *v : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            qunsetenv(v);
        if (home.isNull())
            qunsetenv("HOME");
        else
            qputenv("HOME", home);
        const QStringList rutas{rutaBitacora(), carpetasDeConfiguracion().front(), rutaBaseDeDatosPorDefecto()};
        if (habia)
            qputenv("HOME", original);
        else
            qunsetenv("HOME");
        QCOMPARE(rutas,
                 (QStringList{esperada + "/.local/state/telquin/cambios.csv", esperada + "/.config",
                              esperada + "/.local/share/telquin/ncm.sqlite"}));
    }

    void formaDesconocidaEsError()
    {
        qputenv("DAM_DATABASE_URL", "mysql://u@h/db");
        const auto oDAM = CrearObjeto(kClaseDAM);
        QVERIFY_THROWS_EXCEPTION(ErrorComponente, oDAM->loadparameters());
        QVERIFY_THROWS_EXCEPTION(ErrorComponente, (void)oDAM->getDataConnectionByEntity("NCM"));
    }
};

QTEST_GUILESS_MAIN(TstParametros)
#include "tst_parametros.moc"
