// The demo page: every web method with its parameters, and every answer as it came back.
import { connect, PelluxZavError } from '../pelluxzav.js';

/**
 * @typedef {object} Param
 * @property {string} label
 * @property {boolean} [long]       a text that may span lines
 * @property {string[]} [choices]   suggestions offered while typing
 * @typedef {object} MethodInfo
 * @property {Param[]} params
 * @property {string} hint
 */

const PROPERTIES = ['dnSpliter', 'signMode', 'plainText', 'digestArithmetic', 'textEncoding', 'certHashType',
    'symmetryArithmetic', 'copyRightInfo'];
const VALUES = {
    signMode: '1 RSA only, 2 SM2 only, 3 RSA then SM2, 4 SM2 then RSA (default)',
    digestArithmetic: 'sha1 (default), md5, sha256, sm3',
    textEncoding: 'utf-8 (default), gbk',
    certHashType: 'sha1withrsa, sha256withrsa, sha512withrsa, md5withrsa, sm3withsm2',
    symmetryArithmetic: '3des, aes, aes128, aes196, aes256, sm4',
    dnSpliter: 'separator of name parts and list items (default |)',
    plainText: 'the text PXRawSign, PXAttachedSign and PXDetachedSign sign',
    copyRightInfo: 'any text',
};
const dn = { label: 'subject DN query (may be empty: any signing certificate)' };

/** @type {Record<string, MethodInfo>} */
const METHODS = {
    PXGetVersion: { params: [], hint: 'The version text.' },
    PXSetProperty: {
        params: [{ label: 'property name', choices: PROPERTIES }, { label: 'value', long: true }],
        hint: 'Sets an engine property; the result is empty, the outcome is the error code.',
    },
    PXGetProperty: { params: [{ label: 'property name', choices: PROPERTIES }], hint: 'Reads an engine property.' },
    PXBase64Encode: { params: [{ label: 'text', long: true }], hint: 'Base64 of the text in the text encoding.' },
    PXBase64Decode: { params: [{ label: 'Base64 text', long: true }], hint: 'The decoded text.' },
    PXHashAndBase64Encode: {
        params: [{ label: 'text', long: true }],
        hint: 'Base64 of the digest that digestArithmetic names.',
    },
    PXRawSign: { params: [dn], hint: 'Raw signature of the stored plainText.' },
    PXAttachedSign: { params: [dn], hint: 'PKCS#7 SignedData of the stored plainText, carrying it.' },
    PXDetachedSign: { params: [dn], hint: 'PKCS#7 SignedData of the stored plainText, without it.' },
    PXSignDetachedWithText: {
        params: [dn, { label: 'text to sign', long: true }],
        hint: 'PKCS#7 SignedData of the given text, without it.',
    },
    PXDetachedSignBigFile: {
        params: [dn, { label: 'path of a file on this machine' }],
        hint: 'PKCS#7 SignedData of the file\'s content, without it.',
    },
    PXIsCertExists: { params: [{ label: 'subject DN query' }], hint: '"1" when a certificate on the key matches.' },
    PXEnumCertsDNByIssers: {
        params: [{ label: 'issuer DN query' }],
        hint: 'The subjects of that issuer\'s certificates, joined by dnSpliter.',
    },
    PXGetCertExtension: {
        params: [dn, { label: 'extension OID, e.g. 2.5.29.15', choices: ['2.5.29.15', '2.5.29.14', '2.5.29.35', '2.5.29.19'] }],
        hint: 'The extension\'s value in hexadecimal.',
    },
    PXGetSignerCertInfo: {
        params: [{ label: 'item: 1 subject, 2 issuer, 3 not before, 4 not after, 5 serial number', choices: ['1', '2', '3', '4', '5'] }],
        hint: 'A field of the certificate of the last signature.',
    },
    PXGetReciptCertInfo: { params: [], hint: 'Always empty; carries the previous error code.' },
    PXGetHostMAC: { params: [], hint: 'This machine\'s hardware addresses, joined by dnSpliter.' },
    PXGetDeviceNumber: { params: [], hint: 'The serial number of the USB key.' },
};

/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
const methodSelect = /** @type {HTMLSelectElement} */ ($('method'));
const sendButton = /** @type {HTMLButtonElement} */ ($('send'));
const disconnectButton = /** @type {HTMLButtonElement} */ ($('disconnect'));
/** @type {import('../pelluxzav.js').PelluxZavClient | null} */
let service = null;

function renderParams() {
    const info = METHODS[methodSelect.value];
    $('hint').textContent = info.hint;
    $('params').replaceChildren(...info.params.map((param, i) => {
        const field = document.createElement('label');
        field.textContent = param.label;
        const input = document.createElement(param.long ? 'textarea' : 'input');
        input.name = `p${i}`;
        input.dataset.param = String(i);
        if (param.choices) {
            const list = document.createElement('datalist');
            list.id = `choices-${i}`;
            list.append(...param.choices.map((choice) => new Option(choice)));
            field.append(list);
            input.setAttribute('list', list.id);
        }
        field.append(input);
        return field;
    }));
    if (methodSelect.value === 'PXSetProperty') {
        const [name, value] = /** @type {NodeListOf<HTMLInputElement>} */ ($('params').querySelectorAll('[data-param]'));
        name.addEventListener('input', () => {
            value.placeholder = VALUES[/** @type {keyof VALUES} */ (name.value)] ?? '';
        });
    }
}

/**
 * @param {string} state
 * @param {string} text
 */
function showStatus(state, text) {
    $('status').dataset.state = state;
    $('status').textContent = text;
    sendButton.disabled = state !== 'connected';
    disconnectButton.disabled = state !== 'connected';
}

/**
 * One answer in the log, newest first; the data attributes let scripts read it back.
 * @param {string} method
 * @param {string[]} params
 * @param {{result: string, errorcode: number, errormsg: string} | {error: string, reason: string}} outcome
 */
function log(method, params, outcome) {
    const item = document.createElement('li');
    item.dataset.method = method;
    const request = document.createElement('div');
    request.className = 'request';
    request.textContent = `${method}(${params.map((p) => JSON.stringify(p)).join(', ')})`;
    const status = document.createElement('div');
    const result = document.createElement('pre');
    if ('errorcode' in outcome) {
        item.className = outcome.errorcode === 0 ? 'ok' : 'fail';
        item.dataset.errorcode = String(outcome.errorcode);
        status.textContent = `errorcode ${outcome.errorcode}${outcome.errormsg ? ` ${outcome.errormsg}` : ''}`;
        result.className = 'result';
        result.textContent = outcome.result;
    } else {
        item.className = 'fail';
        item.dataset.reason = outcome.reason;
        status.textContent = `${outcome.reason}: ${outcome.error}`;
    }
    item.append(request, status, result);
    $('log').prepend(item);
}

async function onConnect() {
    showStatus('connecting', 'connecting…');
    try {
        await service?.close();
        service = null;
        const serviceId = new URLSearchParams(location.search).get('serviceId') ?? undefined;
        service = await connect({ serviceId });
        showStatus('connected', `connected on port ${service.port}`);
    } catch (error) {
        const reason = error instanceof PelluxZavError ? error.reason : 'error';
        showStatus(reason, `${reason}: ${error instanceof Error ? error.message : String(error)}`);
    }
}

async function onDisconnect() {
    await service?.close();
    service = null;
    showStatus('idle', 'not connected');
}

/** @param {SubmitEvent} event */
async function onSend(event) {
    event.preventDefault();
    if (!service) return;
    const method = methodSelect.value;
    const inputs = /** @type {NodeListOf<HTMLInputElement>} */ ($('params').querySelectorAll('[data-param]'));
    const params = [...inputs].map((input) => input.value);
    try {
        log(method, params, await service.call(method, params));
    } catch (error) {
        const reason = error instanceof PelluxZavError ? error.reason : 'error';
        log(method, params, { reason, error: error instanceof Error ? error.message : String(error) });
        if (reason === 'closed') showStatus('closed', 'closed: the connection ended');
    }
}

for (const name of Object.keys(METHODS)) methodSelect.add(new Option(name, name));
methodSelect.addEventListener('change', renderParams);
$('connect').addEventListener('click', onConnect);
disconnectButton.addEventListener('click', onDisconnect);
$('request').addEventListener('submit', onSend);
$('clear').addEventListener('click', () => $('log').replaceChildren());
renderParams();
onConnect();
