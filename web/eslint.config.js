// The page's scripts are browser modules; eslint's recommended rules hold
// for them (scripts/check-javascript runs this, make test too).
import js from "@eslint/js";
import globals from "globals";

export default [
    { ignores: ["node_modules/"] },
    js.configs.recommended,
    {
        files: ["*.js"],
        languageOptions: { ecmaVersion: 2023, sourceType: "module", globals: globals.browser },
        rules: { "no-unused-vars": ["error", { caughtErrors: "none" }] },
    },
];
