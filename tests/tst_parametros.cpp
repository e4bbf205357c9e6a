// SPDX-License-Identifier: GPL-3.0-or-later
// Where the component finds its database and how it shows the address: these do
// not depend on the database under test.

#include "Direccion.h"
#include "Parametros.h"
#include "Registro.h"

#include <QtTest>

// Parameters and files: these do not depend on the database under test.
class TstParametros : public QObject {
    Q_OBJECT

private slots:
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
        QCOMPARE(resolverUrlBaseDeDatos(), "sqlite:" + datos.path() + "/telquin/ncm.sqlite");

        QVERIFY(QDir(maquina.path()).mkpath("telquin"));
        QFile deLaMaquina(maquina.filePath("telquin/dam.conf"));
        QVERIFY(deLaMaquina.open(QIODevice::WriteOnly));
        deLaMaquina.write("[database]\nurl=sqlite:/srv/comun.sqlite\n");
        deLaMaquina.close();
        QCOMPARE(resolverUrlBaseDeDatos(), QString("sqlite:/srv/comun.sqlite"));

        QVERIFY(QDir(config.path()).mkpath("telquin"));
        QFile conf(config.filePath("telquin/dam.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[otra]\nurl=sqlite:/no.sqlite\n[database]\n; comentario\nurl=sqlite:/srv/tarifas.sqlite\n");
        conf.close();
        QCOMPARE(resolverUrlBaseDeDatos(), QString("sqlite:/srv/tarifas.sqlite"));

        // Connection strings carry ";" and "," and may be quoted or not.
        for (const QByteArray &valor :
             {QByteArray("odbc:DSN=a,b;UID=u;PWD=p"), QByteArray("\"odbc:DSN=a,b;UID=u;PWD=p\"")}) {
            QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
            conf.write("[database]\nurl = " + valor + "\n");
            conf.close();
            QCOMPARE(resolverUrlBaseDeDatos(), QString("odbc:DSN=a,b;UID=u;PWD=p"));
        }

        qputenv("DAM_DATABASE_URL", "sqlite:/otra.sqlite");
        QCOMPARE(resolverUrlBaseDeDatos(), QString("sqlite:/otra.sqlite"));
    }

    void formasDesconocidasYClaves_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("visible");
        QTest::newRow("forma desconocida") << "mysql://u:secreta@h/db"
                                           << "mysql://u:***@h/db";
        QTest::newRow("postgres con clave") << "postgresql://u:secreta@h:5/db"
                                            << "postgresql://u:***@h:5/db";
        QTest::newRow("odbc con clave") << "odbc:DSN=t;UID=u;PWD=secreta"
                                        << "odbc:DSN=t;UID=u;PWD=***";
        QTest::newRow("odbc con clave entre llaves") << "odbc:DSN=t;pwd={se;creta}"
                                                     << "odbc:DSN=t;pwd=***";
        QTest::newRow("arroba y almohadilla crudas") << "postgresql://ana:pa@ss#Wd99@/aduana?host=/s"
                                                     << "postgresql://ana:***@/aduana?host=/s";
        QTest::newRow("barra y arroba crudas") << "postgresql://ana:x@h/y@srv:5/db"
                                               << "postgresql://ana:***@srv:5/db";
        QTest::newRow("clave en la consulta") << "postgresql:///db?user=ana&password=p%40q&sslmode=require"
                                              << "postgresql:///db?user=ana&password=***&sslmode=require";
        QTest::newRow("odbc con llave doblada") << "odbc:DSN=aduana;UID=ana;PWD={Sec}}ret;Tail99}"
                                                << "odbc:DSN=aduana;UID=ana;PWD=***";
        QTest::newRow("odbc con llave sin cerrar") << "odbc:DSN=a;PWD={abier;ta"
                                                   << "odbc:DSN=a;PWD=***";
        QTest::newRow("servidor ilegible") << "postgresql://ana:pw@mal servidor/db"
                                           << "postgresql://…";
        QTest::newRow("espera en la dirección") << "odbc:DSN=a;espera=3;PWD=x"
                                                << "odbc:DSN=a;PWD=***";
    }

    void formasDesconocidasYClaves()
    {
        QFETCH(QString, url);
        QFETCH(QString, visible);
        QCOMPARE(urlSinClave(url), visible);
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
