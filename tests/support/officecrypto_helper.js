// The encrypted-workbook tests' independent encrypter and decrypter (the npm package
// officecrypto-tool): node officecrypto_helper.js encrypt|decrypt IN OUT [agile|standard]
// The password comes on standard input (its first line), never on the command line.
// NODE_PATH names the node_modules folder that holds the package.
'use strict';
const fs = require('fs');
const officeCrypto = require('officecrypto-tool');

(async () => {
  const [action, input, output, format] = process.argv.slice(2);
  const password = fs.readFileSync(0, 'utf8').split('\n')[0].replace(/\r$/, '');
  const bytes = fs.readFileSync(input);
  let result;
  if (action === 'encrypt') {
    const options = {password};
    if (format === 'standard') options.type = 'standard';
    result = officeCrypto.encrypt(bytes, options);
  } else if (action === 'decrypt') {
    result = await officeCrypto.decrypt(bytes, {password});
  } else {
    throw new Error('unknown action ' + action);
  }
  fs.writeFileSync(output, result);
})().catch((error) => {
  process.stderr.write(String(error && error.message ? error.message : error) + '\n');
  process.exit(1);
});
