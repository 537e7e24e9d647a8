# bash completion for shardallize: options, their values where there is a short list, file names.
# Needs nothing from the bash-completion package.
_shardallize() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local formats="png jpg tif webp gif heic avif ppm pgm pbm pnm pam bmp"
  local options="-c --cell --variant --region --quality --compression --format -o --output-dir
                 -j --jobs -n --no-clobber --strip --dialog --no-preview --about --screenshot --list
                 --module -q --quiet
                 -v --verbose -h --help --version"

  # bash splits --format=png at "=": the value is completed as if it had its own word.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  local IFS=$'\n'
  case $prev in
    --format)
      COMPREPLY=($(IFS=' ' compgen -W "$formats" -- "$cur"))
      return
      ;;
    -o | --output-dir)
      compopt -o filenames 2> /dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --module | --screenshot)
      compopt -o filenames 2> /dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    -c | --cell | --variant | --region | --quality | --compression | -j | --jobs)
      # a number or WxH+X+Y: nothing to offer
      COMPREPLY=()
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(IFS=$' \n' compgen -W "$options" -- "$cur"))
    return
  fi
  compopt -o filenames 2> /dev/null
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _shardallize shardallize
