// Runs one choice in the selection window and prints "result: <row>" on standard output.
// Subjects come from the arguments; without any, three long ones are shown.
#include "QtCertificateChooser.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    std::vector<std::string> subjects;
    for (const QString& argument : QApplication::arguments().mid(1))
        subjects.push_back(argument.toStdString());
    if (subjects.empty())
        subjects = {
            "CN=张三丰@0102030405060708@ZHLB-网上银行个人证书-签名,OU=个人客户部,OU=北京市分行营业部,O="
            "示例商业银行股份有限公司,L=北京市,ST=北京市,C=CN",
            "CN=李四光@9988776655443322@ZHLB-企业网银证书-SM2签名,OU=公司业务部,OU=上海市分行,O="
            "示例商业银行股份有限公司,L=上海市,ST=上海市,C=CN",
            "CN=王五,OU=测试部门,O=示例科技有限公司,C=CN",
        };

    const std::string title = "证书DN";
    std::vector<zav::CertificateChooser::Row> rows;
    for (const auto& subject : subjects)
        rows.push_back({{title, subject}});

    zav::QtCertificateChooser chooser;
    const std::int64_t chosen = chooser.chooseRow({title}, rows);
    std::printf("result: %lld\n", static_cast<long long>(chosen));
    std::fflush(stdout);
    return 0;
}
