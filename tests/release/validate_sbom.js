// validate_sbom.js FILE...: checks each file against the CycloneDX 1.5 JSON
// schema, strictly (no properties the schema does not define), with
// CycloneDX's own library. Prints one line per file; exit status 1 if any
// file is not valid.
'use strict';
const fs = require('fs');
const CDX = require('@cyclonedx/cyclonedx-library');

(async () => {
  const validator = new CDX.Validation.JsonStrictValidator(CDX.Spec.Version.v1dot5);
  let bad = 0;
  for (const file of process.argv.slice(2)) {
    const errors = await validator.validate(fs.readFileSync(file, 'utf8'));
    if (errors === null) {
      console.log(`${file}: valid`);
    } else {
      bad = 1;
      console.log(`${file}: NOT valid: ${JSON.stringify(errors)}`);
    }
  }
  process.exit(bad);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
