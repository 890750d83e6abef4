import { connect, PelluxZavError } from '../pelluxzav.js';

// Every web method with the meaning of its parameters.
const METHODS = {
    PXGetVersion: { params: [], hint: 'The version text.' },
    PXSetProperty: { params: ['property name', 'value'], hint: 'dnSpliter, signMode, plainText, digestArithmetic, textEncoding, certHashType, symmetryArithmetic, copyRightInfo' },
    PXGetProperty: { params: ['property name'], hint: 'One of the eight property names.' },
    PXBase64Encode: { params: ['text'], hint: 'Base64 of the text in the text encoding.' },
    PXBase64Decode: { params: ['Base64 text'], hint: 'The decoded text.' },
    PXHashAndBase64Encode: { params: ['text'], hint: 'Base64 of the digest chosen by digestArithmetic.' },
    PXRawSign: { params: ['subject DN query'], hint: 'Raw signature of the stored plainText.' },
    PXAttachedSign: { params: ['subject DN query'], hint: 'Attached PKCS#7 of the stored plainText.' },
    PXDetachedSign: { params: ['subject DN query'], hint: 'Detached PKCS#7 of the stored plainText.' },
    PXSignDetachedWithText: { params: ['subject DN query', 'text to sign'], hint: 'Detached PKCS#7 of the given text.' },
    PXDetachedSignBigFile: { params: ['subject DN query', 'file path'], hint: 'Detached PKCS#7 of a file on this machine.' },
    PXIsCertExists: { params: ['subject DN query'], hint: '"1" when a certificate matches.' },
    PXEnumCertsDNByIssers: { params: ['issuer DN query'], hint: 'Subjects of the certificates of that issuer.' },
    PXGetCertExtension: { params: ['subject DN query (may be empty)', 'extension OID, e.g. 2.5.29.15'], hint: 'The extension value in hexadecimal.' },
    PXGetSignerCertInfo: { params: ['item: 1 subject, 2 issuer, 3 not before, 4 not after, 5 serial'], hint: 'A field of the last signing certificate.' },
    PXGetReciptCertInfo: { params: [], hint: 'Always empty.' },
    PXGetHostMAC: { params: [], hint: 'The hardware addresses of this machine.' },
    PXGetDeviceNumber: { params: [], hint: 'The serial number of the USB key.' },
};

const $ = (id) => document.getElementById(id);
let service = null;

function renderParams() {
    const spec = METHODS[$('method').value];
    $('hint').textContent = spec.hint;
    $('params').replaceChildren(...spec.params.map((label, i) => {
        const field = document.createElement('label');
        field.textContent = label;
        const input = document.createElement(label.startsWith('text') ? 'textarea' : 'input');
        input.name = `p${i}`;
        input.dataset.param = String(i);
        field.append(input);
        return field;
    }));
}

function log(line, ok) {
    const item = document.createElement('li');
    item.className = ok ? 'ok' : 'fail';
    item.textContent = line;
    $('log').prepend(item);
}

async function onConnect() {
    $('status').textContent = 'connecting…';
    try {
        service?.close();
        service = await connect({ serviceId: new URLSearchParams(location.search).get('serviceId') ?? undefined });
        $('status').textContent = `connected on port ${service.port}`;
        $('status').dataset.state = 'connected';
        $('send').disabled = false;
    } catch (error) {
        const reason = error instanceof PelluxZavError ? error.reason : 'error';
        $('status').textContent = `${reason}: ${error.message}`;
        $('status').dataset.state = reason;
    }
}

async function onSend(event) {
    event.preventDefault();
    const method = $('method').value;
    const params = [...$('params').querySelectorAll('[data-param]')].map((input) => input.value);
    try {
        const answer = await service.call(method, params);
        const line = `${method} → errorcode ${answer.errorcode}${answer.errormsg ? ` (${answer.errormsg})` : ''}: ${answer.result}`;
        log(line, answer.errorcode === 0);
        document.body.dataset.lastAnswer = JSON.stringify(answer);
    } catch (error) {
        log(`${method} → ${error.message}`, false);
        if (error.reason === 'closed') $('send').disabled = true;
    }
}

for (const name of Object.keys(METHODS)) $('method').add(new Option(name, name));
$('method').addEventListener('change', renderParams);
$('connect').addEventListener('click', onConnect);
$('request').addEventListener('submit', onSend);
renderParams();
onConnect();
