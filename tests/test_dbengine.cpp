#include <QTest>
class TestDbEngine : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestDbEngine)
#include "test_dbengine.moc"
