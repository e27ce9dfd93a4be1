// XML property lists, read by Qt's XML reader into the value tree, one token at a time with an
// explicit stack: the XML grammar (comments, processing instructions, CDATA sections, character
// and entity references, blanks and attributes in tags, encodings) is the reader's, the values'
// texts are read by the property-list code's own grammars, and the bounds are checked as the
// tokens come, so that no nesting, count or size beyond them is ever built.

#include "platform/PlistText.h"
#include "platform/PlistValue.h"

#include <QXmlStreamReader>

namespace platform {

namespace {

using Value = PlistDocument::Value;
using namespace plistbounds;

// Whether a document type declaration holds an internal subset ("[...]" outside its quoted
// identifiers): one is refused, since what it declares (entities above all) would change how
// the rest of the file reads.
bool hasInternalSubset(QStringView doctype)
{
    QChar quote;
    for (QChar c : doctype) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            return true;
        }
    }
    return false;
}

class XmlReader
{
public:
    explicit XmlReader(qint64 fileBytes) : m_maxBytes(valueBytesBound(fileBytes)) { }

    bool read(const QByteArray &data, Value *root)
    {
        QXmlStreamReader xml(data);
        xml.setNamespaceProcessing(false);
        while (!xml.atEnd()) {
            if (!step(xml))
                return false;
        }
        if (xml.hasError() || !m_done || m_root.kind != Value::Dict)
            return false;
        *root = std::move(m_root);
        return true;
    }

private:
    // An element that holds text: a value's or a key's.
    enum class Text { None, Key, String, Integer, Real, Date, Data, True, False };

    struct Container
    {
        Value value;
        bool hasKey = false;
        QString key;
    };

    bool step(QXmlStreamReader &xml)
    {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            return true;
        case QXmlStreamReader::DTD:
            return !hasInternalSubset(xml.text());
        case QXmlStreamReader::Characters:
            if (m_text != Text::None)
                return addText(xml.text());
            return xml.isWhitespace();
        case QXmlStreamReader::StartElement:
            return start(xml.qualifiedName());
        case QXmlStreamReader::EndElement:
            return end();
        case QXmlStreamReader::EntityReference: // an entity nothing declares
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::NoToken:
            return false;
        }
        return false;
    }

    bool addText(QStringView text)
    {
        if (text.contains(QChar(0)))
            return false;
        m_bytes += text.size();
        if (m_bytes > m_maxBytes)
            return false;
        m_content += text;
        return true;
    }

    bool start(QStringView name)
    {
        if (m_text != Text::None || m_done)
            return false; // an element inside a value's text, or after the value of the list
        if (!m_inPlist) {
            m_inPlist = name == u"plist";
            return m_inPlist;
        }
        if (name == u"key") {
            if (m_stack.empty() || m_stack.back().value.kind != Value::Dict || m_stack.back().hasKey)
                return false;
            return startText(Text::Key);
        }
        // A value: where one may stand, within the bounds of depth and count.
        if (!m_stack.empty()) {
            const Container &top = m_stack.back();
            if (top.value.kind == Value::Dict && !top.hasKey)
                return false;
        }
        if (qint64(m_stack.size()) + 1 > MaxDepth || ++m_nodes > MaxNodes)
            return false;
        if (name == u"dict" || name == u"array") {
            m_stack.emplace_back();
            m_stack.back().value.kind = name == u"dict" ? Value::Dict : Value::Array;
            return true;
        }
        static const struct { const char16_t *name; Text text; } scalars[] = {
            {u"string", Text::String}, {u"integer", Text::Integer}, {u"real", Text::Real}, {u"date", Text::Date},
            {u"data", Text::Data},     {u"true", Text::True},       {u"false", Text::False},
        };
        for (const auto &scalar : scalars) {
            if (name == QStringView(scalar.name))
                return startText(scalar.text);
        }
        return false;
    }

    bool startText(Text text)
    {
        m_text = text;
        m_content.clear();
        return true;
    }

    bool end()
    {
        if (m_text != Text::None) {
            const Text text = m_text;
            m_text = Text::None;
            if (text == Text::Key) {
                Container &top = m_stack.back();
                top.hasKey = true;
                top.key = m_content;
                return true;
            }
            Value value;
            return scalar(text, &value) && place(std::move(value));
        }
        if (m_stack.empty()) {
            // </plist>: the list holds its one value.
            m_inPlist = false;
            return m_done;
        }
        Container done = std::move(m_stack.back());
        m_stack.pop_back();
        if (done.hasKey)
            return false; // a key without a value
        return place(std::move(done.value));
    }

    // A value from its element's text; false for a text its grammar does not read.
    bool scalar(Text text, Value *value)
    {
        switch (text) {
        case Text::String:
            value->kind = Value::String;
            value->text = m_content;
            return true;
        case Text::True:
        case Text::False:
            value->kind = Value::Bool;
            value->flag = text == Text::True;
            return QStringView(m_content).trimmed().isEmpty();
        case Text::Integer:
            value->kind = Value::Integer;
            return parsePlistInteger(m_content, &value->number, &value->flag);
        case Text::Real:
            value->kind = Value::Real;
            return parsePlistReal(m_content, &value->real);
        case Text::Data:
            value->kind = Value::Data;
            if (!parsePlistData(m_content, &value->bytes))
                return false;
            m_bytes += value->bytes.size();
            return m_bytes <= m_maxBytes;
        case Text::Date: {
            const std::optional<qint64> seconds = parsePlistDate(m_content);
            if (!seconds)
                return false;
            value->kind = Value::Date;
            value->real = double(*seconds);
            // Kept as written (without blanks after it), and written back the same.
            value->text = QStringView(m_content).trimmed().toString();
            return true;
        }
        case Text::Key:
        case Text::None:
            break;
        }
        return false;
    }

    bool place(Value &&value)
    {
        if (m_stack.empty()) {
            if (m_done)
                return false;
            m_root = std::move(value);
            m_done = true;
            return true;
        }
        Container &top = m_stack.back();
        if (top.value.kind == Value::Dict) {
            top.value.keys << top.key;
            top.hasKey = false;
        }
        top.value.items.push_back(std::move(value));
        return true;
    }

    const qint64 m_maxBytes;
    qint64 m_bytes = 0;
    qint64 m_nodes = 0;
    bool m_inPlist = false;
    bool m_done = false;
    Text m_text = Text::None;
    QString m_content;
    std::vector<Container> m_stack;
    Value m_root;
};

} // namespace

bool readXmlPlist(const QByteArray &data, Value *root)
{
    if (data.isEmpty() || data.size() > MaxFileBytes)
        return false;
    XmlReader reader(data.size());
    return reader.read(data, root);
}

} // namespace platform
